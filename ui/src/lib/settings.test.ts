import { describe, expect, test } from 'vitest';
import {
  asStoredRecord, autoPasteOf, colorThemeOf, customColorsOf, defaultUiSettings, hotkeyToSend,
  maxHistoryOf, storedLanguageOf, themeOf, workingCopyFrom,
} from './settings';
import { routeForPath } from '../routes';

describe('defaultUiSettings', () => {
  test('the eleven defaults in order', () => {
    expect(Object.entries(defaultUiSettings)).toEqual([
      ['hotkey', 'Ctrl+Shift+V'],
      ['maxHistory', 200],
      ['autoPaste', true],
      ['launchAtStartup', true],
      ['theme', 'dark'],
      ['language', 'en'],
      ['colorTheme', 'violet'],
      ['customAccent', ''],
      ['customBg', ''],
      ['customText', ''],
      ['textMutedOpacity', 0.45],
    ]);
    expect(Object.isFrozen(defaultUiSettings)).toBe(true);
  });
});

describe('the settings page working copy', () => {
  test.each([
    ['no record', undefined, { ...defaultUiSettings }],
    ['not an object', 'dark', { ...defaultUiSettings }],
    ['a list', [1, 2], { ...defaultUiSettings }],
    ['partial record', { theme: 'light', maxHistory: 500 }, { ...defaultUiSettings, theme: 'light', maxHistory: 500 }],
    ['extra keys survive', { language: 'de', pinnedOnTop: true, window: { x: 1 } },
      { ...defaultUiSettings, language: 'de', pinnedOnTop: true, window: { x: 1 } }],
    ['colour fields stored as null take their defaults',
      { colorTheme: null, customAccent: null, customBg: null, customText: null, textMutedOpacity: null },
      { ...defaultUiSettings }],
    ['other nulls stay as stored', { hotkey: null, language: null, extra: null },
      { ...defaultUiSettings, hotkey: null, language: null, extra: null }],
    ['stored values win', { customAccent: '#0ea5e9', textMutedOpacity: 0.6, autoPaste: false },
      { ...defaultUiSettings, customAccent: '#0ea5e9', textMutedOpacity: 0.6, autoPaste: false }],
  ])('%s', (_name, stored, expected) => {
    const copy = workingCopyFrom(stored);
    expect(copy).toEqual(expected);
    expect(Object.isFrozen(copy)).toBe(false);
  });

  test('the working copy keeps the default order first', () => {
    expect(Object.keys(workingCopyFrom({ zeta: 1, theme: 'light' }))).toEqual([...Object.keys(defaultUiSettings), 'zeta']);
  });
});

describe('what the history page takes from a record', () => {
  test.each([
    ['missing everything', {}, true, undefined, 200, undefined],
    ['stored values', { autoPaste: false, language: 'ko', maxHistory: 50, hotkey: 'Alt+Space' }, false, 'ko', 50, 'Alt+Space'],
    ['default shortcut is not sent', { hotkey: 'Ctrl+Shift+V' }, true, undefined, 200, undefined],
    ['empty language and shortcut', { language: '', hotkey: '' }, true, undefined, 200, undefined],
    ['nulls', { autoPaste: null, language: null, maxHistory: null, hotkey: null }, true, undefined, 200, undefined],
  ])('%s', (_name, record, autoPaste, language, maxHistory, hotkey) => {
    expect(autoPasteOf(record)).toBe(autoPaste);
    expect(storedLanguageOf(record)).toBe(language);
    expect(maxHistoryOf(record)).toBe(maxHistory);
    expect(hotkeyToSend(record)).toBe(hotkey);
  });

  test('appearance fields', () => {
    expect(themeOf(undefined)).toBe('dark');
    expect(themeOf({ theme: '' })).toBe('dark');
    expect(themeOf({ theme: 'system' })).toBe('system');
    expect(colorThemeOf({ colorTheme: null })).toBe('violet');
    expect(colorThemeOf({ colorTheme: 'unknown' })).toBe('unknown');
    expect(customColorsOf({ customAccent: '#0ea5e9', customBg: '', customText: null })).toEqual({
      accent: '#0ea5e9',
      textMutedOpacity: 0.45,
    });
    expect(asStoredRecord(null)).toBeUndefined();
    expect(asStoredRecord({ a: 1 })).toEqual({ a: 1 });
  });
});

describe('routes', () => {
  test.each([
    ['/', 'history'],
    ['/settings', 'settings'],
    ['/settings/', 'settings'],
    ['/Settings', 'error'],
    ['/settings/x', 'error'],
    ['/index.html', 'error'],
    ['/nope', 'error'],
  ])('%s', (path, kind) => {
    expect(routeForPath(path).kind).toBe(kind);
  });

  test('the error view carries a status and a message', () => {
    expect(routeForPath('/nope')).toEqual({ kind: 'error', status: 404, message: 'Not Found' });
  });
});
