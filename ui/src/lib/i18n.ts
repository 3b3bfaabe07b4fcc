// The seventeen languages, their text records and the lookup with the English fallback.

import { en } from './texts/en';
import { ja } from './texts/ja';
import { zhCN } from './texts/zh-CN';
import { zhTW } from './texts/zh-TW';
import { ko } from './texts/ko';
import { de } from './texts/de';
import { fr } from './texts/fr';
import { es } from './texts/es';
import { ptBR } from './texts/pt-BR';
import { ru } from './texts/ru';
import { pl } from './texts/pl';
import { tr } from './texts/tr';
import { vi } from './texts/vi';
import { id } from './texts/id';
import { it } from './texts/it';
import { nl } from './texts/nl';
import { uk } from './texts/uk';
import type { TextEntries, TextKey, TextRecord } from './texts/types';
import { findColorTheme } from './themes';

export { formatBackupTime } from './texts/backup_time';

export type { TextEntries, TextKey, TextRecord } from './texts/types';

// Code to the language's own name for itself; the order of the language menu.
export const languageNames: ReadonlyMap<string, string> = new Map([
  ['en', 'English'],
  ['ja', '日本語'],
  ['zh-CN', '简体中文'],
  ['zh-TW', '繁體中文'],
  ['ko', '한국어'],
  ['de', 'Deutsch'],
  ['fr', 'Français'],
  ['es', 'Español'],
  ['pt-BR', 'Português'],
  ['ru', 'Русский'],
  ['pl', 'Polski'],
  ['tr', 'Türkçe'],
  ['vi', 'Tiếng Việt'],
  ['id', 'Bahasa Indonesia'],
  ['it', 'Italiano'],
  ['nl', 'Nederlands'],
  ['uk', 'Українська'],
]);

export const translations: Readonly<Record<string, TextRecord>> = {
  en,
  ja,
  'zh-CN': zhCN,
  'zh-TW': zhTW,
  ko,
  de,
  fr,
  es,
  'pt-BR': ptBR,
  ru,
  pl,
  tr,
  vi,
  id,
  it,
  nl,
  uk,
};

// The key's entry in the language's record, or the English one where that record lacks
// the key (or the code is not one of ours).
export function lookupText<K extends TextKey>(language: string, key: K): TextEntries[K] {
  const record = Object.prototype.hasOwnProperty.call(translations, language)
    ? translations[language]
    : undefined;
  const entry = record?.[key];
  return (entry ?? en[key]) as TextEntries[K];
}

// Tooltip of a colour-theme swatch: the page language's name, else the theme's English name.
export function colorThemeName(language: string, themeId: string): string {
  const names = lookupText(language, 'colorThemeNames') as Record<string, string>;
  return Object.prototype.hasOwnProperty.call(names, themeId)
    ? names[themeId]
    : findColorTheme(themeId).nameEn;
}

// The document's language is the language the page shows, so that glyph forms and screen
// readers match the texts: a missing or unknown code shows English (the fallback record).
export function setDocumentLanguage(language: string | null | undefined): void {
  document.documentElement.lang = typeof language === 'string' && languageNames.has(language) ? language : 'en';
}
