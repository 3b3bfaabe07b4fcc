import { describe, expect, test } from 'vitest';
import { colorThemeName, languageNames, lookupText, translations } from './i18n';
import { en } from './texts/en';
import { ja } from './texts/ja';
import type { TextKey } from './texts/types';

// The program's vocabulary: the 130 keys of both pages.
// The locale each record formats the last backup's time in; undefined is the web view's own.
const backupTimeLocales: Readonly<Record<string, string | undefined>> = {
  en: undefined,
  ja: 'ja-JP',
  'zh-CN': 'zh-CN',
  'zh-TW': 'zh-TW',
  ko: 'ko-KR',
  de: 'de-DE',
  fr: 'fr-FR',
  es: 'es-ES',
  'pt-BR': 'pt-BR',
};

const vocabulary = [
  'ariaSettings', 'ariaClose', 'searchPlaceholder', 'ariaClearSearch', 'tagAll', 'emptyTitle',
  'emptySub', 'noResults', 'justNow', 'minutesAgo', 'hoursAgo', 'daysAgo', 'copied',
  'ariaOpenUrl', 'ariaCopy', 'mcpHideItem', 'mcpUnhideItem', 'ariaAddTag', 'ariaPin',
  'ariaDelete', 'itemCount', 'copyOnly', 'clearHistory', 'mcpApproveTitle', 'mcpDeny',
  'mcpApprove', 'titleSettings', 'tabGeneral', 'tabSlots', 'tabHistory', 'tabMcp', 'save',
  'savedMsg', 'sectionKeyboard', 'labelShortcut', 'subShortcut', 'pressKeys',
  'sectionAppearance', 'labelTheme', 'themeNames', 'labelLanguage', 'labelTextDim', 'subTextDim',
  'labelColorTheme', 'subColorTheme', 'colorThemeNames', 'labelCustomColors', 'labelBgColor',
  'subBgColor', 'labelHighlightColor', 'subHighlightColor', 'labelTextColor', 'subTextColor',
  'sectionBehavior', 'labelAutoPaste', 'subAutoPaste', 'ariaToggleAutoPaste', 'labelStartup',
  'subStartup', 'ariaToggleStartup', 'sectionAbout', 'labelVersion', 'checkUpdateBtn',
  'sectionQuickSlots', 'quickSlotsHint', 'slotNamePlaceholder', 'slotContentPlaceholder',
  'slotClear', 'sectionHistory', 'labelMaxItems', 'ariaDecrease', 'ariaIncrease',
  'sectionExport', 'labelSaveDownloads', 'sectionBackup', 'labelBackupInterval',
  'subBackupInterval', 'backupIntervalOff', 'backupInterval1h', 'backupInterval6h',
  'backupInterval12h', 'backupInterval24h', 'backupIntervalWeekly', 'backupNowBtn',
  'lastBackupNever', 'lastBackupAt', 'backupSuccess', 'sectionPrivacy', 'hintExcluded',
  'selectApp', 'addBtn', 'ariaRemove', 'mcpTitle', 'mcpDesc', 'mcpStatusListening',
  'mcpStatusStopped', 'mcpEnable', 'mcpPort', 'mcpToken', 'mcpShow', 'mcpHide', 'mcpRegenerate',
  'mcpCopyConfig', 'mcpCopied', 'mcpConfigHint', 'mcpApprovalTitle', 'mcpApprovalHint',
  'mcpReadonly', 'mcpReadonlyHint', 'mcpPrivateMode', 'mcpPrivateHint', 'mcpRedact',
  'mcpRedactHint', 'mcpAuditTitle', 'mcpAuditEmpty', 'mcpAuditClear', 'mcpConsentTitle',
  'mcpConsentBody', 'mcpConsentCancel', 'mcpConsentAccept', 'sectionStats', 'loadStatsBtn',
  'statsTotal', 'statsPinned', 'statsTotalCopies', 'statsAvgChars', 'statsOldestDays',
  'statsTaggedItems', 'statsTypeDist', 'statsTopTags',
];

// Texts added since for messages of mended faults; the languages that carry the whole
// vocabulary (or all of it but the MCP texts) carry them too.
const addedKeys = (Object.keys(en) as TextKey[]).filter((k) => !vocabulary.includes(k));
const allKeys = [...vocabulary, ...addedKeys];
const withoutMcp = allKeys.filter((k) => k !== 'tabMcp' && !k.startsWith('mcp'));
const basicKeys = [
  'searchPlaceholder', 'emptyTitle', 'copied', 'ariaSettings', 'ariaClose', 'ariaCopy',
  'ariaDelete', 'clearHistory', 'copyOnly', 'tabGeneral', 'tabSlots', 'tabHistory',
  'sectionAppearance', 'labelTheme', 'themeNames', 'labelLanguage', 'labelColorTheme',
  'colorThemeNames', 'labelCustomColors', 'labelAutoPaste', 'labelStartup', 'sectionAbout',
  'labelVersion', 'checkUpdateBtn', 'sectionQuickSlots', 'quickSlotsHint', 'slotClear',
  'sectionHistory', 'labelMaxItems', 'sectionBackup', 'labelBackupInterval', 'backupNowBtn',
  'sectionPrivacy', 'hintExcluded', 'selectApp', 'sectionStats', 'statsTotal', 'statsPinned',
  'statsAvgChars', 'statsTopTags', 'statsTypeDist', 'clearConfirm', 'subDesktopTrigger',
];

// Entries that are rightly the same word as in English in that language.
const sameAsEnglish: Record<string, string[]> = {
  ja: ['tabMcp'],
  de: ['tabSlots', 'themeNames.system', 'colorThemeNames.rose', 'labelTextColor', 'labelVersion'],
  fr: ['colorThemeNames.violet', 'colorThemeNames.rose', 'labelVersion'],
  es: ['tabGeneral'],
  'pt-BR': ['tabSlots'],
  pl: ['colorThemeNames.ocean'],
  nl: ['tabSlots', 'colorThemeNames.violet', 'colorThemeNames.amber'],
};

const coverage: [string, number, string[]][] = [
  ['en', 130 + addedKeys.length, allKeys],
  ['ja', 130 + addedKeys.length, allKeys],
  ...(['zh-CN', 'zh-TW', 'ko', 'de', 'fr', 'es', 'pt-BR'].map((c) => [c, 96 + addedKeys.filter((k) => !k.startsWith('mcp')).length, withoutMcp]) as [string, number, string[]][]),
  ...(['ru', 'pl', 'tr', 'vi', 'id', 'it', 'nl', 'uk'].map((c) => [c, 43, basicKeys]) as [string, number, string[]][]),
];

function kindOf(entry: unknown): string {
  if (typeof entry === 'string') return 'text';
  if (typeof entry === 'function') return 'parameter';
  return `record:${Object.keys(entry as object).sort().join(',')}`;
}

describe('language records', () => {
  test('the vocabulary has 130 keys, 34 of them MCP texts', () => {
    expect(new Set(vocabulary).size).toBe(130);
    expect(vocabulary.filter((k) => k === 'tabMcp' || k.startsWith('mcp'))).toHaveLength(34);
    for (const key of vocabulary) expect(en, key).toHaveProperty(key);
  });

  test('the seventeen languages in menu order', () => {
    expect([...languageNames.keys()]).toEqual([
      'en', 'ja', 'zh-CN', 'zh-TW', 'ko', 'de', 'fr', 'es', 'pt-BR',
      'ru', 'pl', 'tr', 'vi', 'id', 'it', 'nl', 'uk',
    ]);
    expect(languageNames.get('ru')).toBe('Русский');
    expect(languageNames.get('id')).toBe('Bahasa Indonesia');
    expect(Object.keys(translations).sort()).toEqual([...languageNames.keys()].sort());
  });

  test.each(coverage)('%s carries exactly its %i keys', (code, count, expected) => {
    const record = translations[code];
    expect(expected).toHaveLength(count);
    expect(Object.keys(record).sort()).toEqual([...expected].sort());
    for (const key of Object.keys(record) as TextKey[]) {
      expect(kindOf(record[key]), `${code}.${key}`).toBe(kindOf(en[key]));
    }
  });

  test.each(coverage.filter(([c]) => c !== 'en'))('%s has no English left in the texts it carries', (code) => {
    const record = translations[code];
    const same: string[] = [];
    for (const key of Object.keys(record) as TextKey[]) {
      const entry = record[key];
      const english = en[key];
      if (typeof entry === 'string' && entry === english) same.push(key);
      if (typeof entry === 'object' && entry) {
        for (const [sub, text] of Object.entries(entry)) {
          if (text === (english as Record<string, string>)[sub]) same.push(`${key}.${sub}`);
        }
      }
      if (typeof entry === 'string') expect(entry.trim(), `${code}.${key}`).not.toBe('');
    }
    expect(same.sort()).toEqual([...(sameAsEnglish[code] ?? [])].sort());
  });

  test.each(coverage)('%s renders its parameterised texts', (code) => {
    const record = translations[code];
    const numberTexts = ['minutesAgo', 'hoursAgo', 'daysAgo', 'itemCount', 'clearConfirm'] as const;
    for (const key of numberTexts) {
      const entry = record[key];
      if (!entry) continue;
      for (const n of [0, 1, 2, 5, 59, 1234]) {
        const text = entry(n);
        expect(text, `${code}.${key}(${n})`).toContain(String(n));
        expect(text).not.toMatch(/undefined|NaN|\$\{/);
      }
    }
    if (record.noResults) {
      expect(record.noResults('abc')).toContain('abc');
      expect(record.noResults('  spaced ')).toContain('  spaced ');
      expect(record.noResults('')).not.toBe(record.noResults('abc'));
      expect(record.noResults('')).not.toMatch(/["「“«„]/);
    }
    if (record.ariaPin) expect(record.ariaPin(true)).not.toBe(record.ariaPin(false));
    if (record.lastBackupAt) {
      const text = record.lastBackupAt(1_700_000_000);
      expect(text).toContain(new Date(1_700_000_000_000).toLocaleString(backupTimeLocales[code]));
    }
  });
});

describe('English and the given Japanese texts', () => {
  test.each([
    [en.noResults('abc'), 'No results for "abc"'],
    [en.noResults(''), 'No results'],
    [en.minutesAgo(1), '1m ago'],
    [en.hoursAgo(23), '23h ago'],
    [en.daysAgo(1), '1d ago'],
    [en.itemCount(1), '1 item'],
    [en.itemCount(2), '2 items'],
    [en.clearConfirm(1), 'Clear 1 entry?'],
    [en.clearConfirm(12), 'Clear 12 entries?'],
    [en.ariaPin(true), 'Unpin'],
    [en.ariaPin(false), 'Pin'],
    [ja.searchPlaceholder, '検索… (ファジー、/ でフォーカス)'],
    [ja.emptyTitle, 'まだコピーされていません'],
    [ja.noResults!('abc'), '「abc」の結果なし'],
    [ja.noResults!(''), '結果なし'],
    [ja.justNow, 'たった今'],
    [ja.minutesAgo!(5), '5分前'],
    [ja.hoursAgo!(5), '5時間前'],
    [ja.daysAgo!(5), '5日前'],
    [ja.itemCount!(12), '12件'],
    [ja.ariaPin!(true), 'ピン解除'],
    [ja.ariaPin!(false), 'ピン留め'],
    [ja.copied, 'コピー済み!'],
    [ja.mcpCopied, 'コピーしました'],
    [ja.slotClear, '削除'],
    [ja.mcpAuditClear, 'クリア'],
    [ja.labelShortcut, 'Tovarine を開く / 閉じる'],
    [ja.mcpApproveTitle, 'MCP が次の操作を要求しています'],
    [ja.sectionAbout, 'バージョン情報'],
    [JSON.stringify(ja.themeNames), JSON.stringify({ dark: 'ダーク', light: 'ライト', system: 'システム' })],
    [ja.lastBackupAt!(0), `最終バックアップ: ${new Date(0).toLocaleString('ja-JP')}`],
  ])('%s', (actual, expected) => {
    expect(actual).toBe(expected);
  });

  test('English last backup uses the default locale', () => {
    expect(en.lastBackupAt(1_700_000_000)).toBe(`Last backup: ${new Date(1_700_000_000_000).toLocaleString()}`);
  });
});

describe('forms by count', () => {
  test.each([
    ['de', 'daysAgo', 'vor 1 Tag', 'vor 2 Tagen'],
    ['de', 'itemCount', '1 Eintrag', '2 Einträge'],
    ['fr', 'itemCount', '1 élément', '2 éléments'],
    ['es', 'daysAgo', 'hace 1 día', 'hace 2 días'],
    ['es', 'itemCount', '1 elemento', '2 elementos'],
    ['pt-BR', 'daysAgo', 'há 1 dia', 'há 2 dias'],
    ['pt-BR', 'itemCount', '1 item', '2 itens'],
    ['en', 'itemCount', '1 item', '2 items'],
    ['en', 'clearConfirm', 'Clear 1 entry?', 'Clear 2 entries?'],
    ['de', 'clearConfirm', '1 Eintrag löschen?', '2 Einträge löschen?'],
  ] as const)('%s %s', (code, key, one, two) => {
    const entry = translations[code][key] as (n: number) => string;
    expect(entry(1)).toBe(one);
    expect(entry(2)).toBe(two);
  });
});

describe('lookupText', () => {
  test.each([
    ['de', 'labelTheme', 'Design'],
    ['de', 'mcpTitle', 'MCP server'],
    ['de', 'mcpEnable', 'Enable MCP server'],
    ['de', 'mcpApproveTitle', 'MCP wants to run'],
    ['de', 'mcpDeny', 'Deny'],
    ['de', 'tabMcp', 'MCP'],
    ['ru', 'searchPlaceholder', 'Поиск… (нечёткий, / — перейти к поиску)'],
    ['ru', 'justNow', 'Just now'],
    ['ru', 'ariaAddTag', 'Add tag'],
    ['ja', 'mcpTitle', 'MCP サーバー'],
    ['en', 'tagAll', 'All'],
    ['xx', 'tagAll', 'All'],
    ['', 'save', 'Save'],
    ['__proto__', 'save', 'Save'],
  ] as const)('%s %s', (code, key, expected) => {
    expect(lookupText(code, key)).toBe(expected);
  });

  test('texts with a parameter fall back as a whole', () => {
    expect(lookupText('ru', 'minutesAgo')(5)).toBe('5m ago');
    expect(lookupText('ru', 'itemCount')(1)).toBe('1 item');
    expect(lookupText('ru', 'ariaPin')(true)).toBe('Unpin');
    expect(lookupText('uk', 'noResults')('abc')).toBe('No results for "abc"');
    expect(lookupText('ko', 'daysAgo')(3)).toBe('3일 전');
  });

  test('record entries are read by sub-key', () => {
    expect(lookupText('fr', 'themeNames').light).toBe('Clair');
    expect(lookupText('tr', 'colorThemeNames').amber).toBe('Kehribar');
    expect(colorThemeName('de', 'forest')).toBe('Wald');
    expect(colorThemeName('en', 'midnight')).toBe('Midnight');
    expect(colorThemeName('de', 'unknown')).toBe('Violet');
  });
});

describe('Slavic count forms', () => {
  test.each([
    ['ru', [1, 2, 5, 11, 12, 21, 22, 25, 111, 104], ['запись', 'записи', 'записей', 'записей', 'записей', 'запись', 'записи', 'записей', 'записей', 'записи']],
    ['uk', [1, 3, 7, 14, 31], ['запис', 'записи', 'записів', 'записів', 'запис']],
    ['pl', [1, 2, 5, 12, 21, 22, 25], ['wpis', 'wpisy', 'wpisów', 'wpisów', 'wpisów', 'wpisy', 'wpisów']],
  ] as const)('%s clearConfirm', (code, counts, words) => {
    const entry = translations[code].clearConfirm!;
    counts.forEach((n, i) => expect(entry(n)).toMatch(new RegExp(` ${n} ${words[i]}\\?$`)));
  });
});
