// The pages' settings record, its defaults and the rules by which each page reads it.

import { applyColorTheme, applyThemeMode, type CustomColors } from './themes';

export interface UiSettings {
  hotkey: string;
  maxHistory: number;
  autoPaste: boolean;
  launchAtStartup: boolean;
  theme: string;
  language: string;
  colorTheme: string;
  customAccent: string;
  customBg: string;
  customText: string;
  textMutedOpacity: number;
  // Keys beyond these survive a Save unchanged.
  [extra: string]: unknown;
}

export const defaultHotkey = 'Ctrl+Shift+V';

export const defaultUiSettings: Readonly<UiSettings> = Object.freeze({
  hotkey: defaultHotkey,
  maxHistory: 200,
  autoPaste: true,
  launchAtStartup: true,
  theme: 'dark',
  language: 'en',
  colorTheme: 'violet',
  customAccent: '',
  customBg: '',
  customText: '',
  textMutedOpacity: 0.45,
});

export type StoredRecord = Record<string, unknown>;

// A stored "settings" value counts as a record only when it is a JSON object.
export function asStoredRecord(value: unknown): StoredRecord | undefined {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return undefined;
  return value as StoredRecord;
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

// The user's own colours of a record: each only when it is a non-empty text.
export function customColorsOf(record: StoredRecord | undefined): CustomColors {
  const opacity = record?.textMutedOpacity;
  const colors: CustomColors = {
    textMutedOpacity: typeof opacity === 'number' ? opacity : defaultUiSettings.textMutedOpacity,
  };
  const accent = nonEmptyText(record?.customAccent);
  const bg = nonEmptyText(record?.customBg);
  const text = nonEmptyText(record?.customText);
  if (accent) colors.accent = accent;
  if (bg) colors.bg = bg;
  if (text) colors.text = text;
  return colors;
}

export function colorThemeOf(record: StoredRecord | undefined): string {
  const id = record?.colorTheme;
  return typeof id === 'string' ? id : defaultUiSettings.colorTheme;
}

export function themeOf(record: StoredRecord | undefined): string {
  return nonEmptyText(record?.theme) ?? 'dark';
}

// Turns a record, or the absence of one, into the page's colours: the scheme first, since
// the colour applier reads the class that it sets.
export function applyAppearance(value: unknown): void {
  const record = asStoredRecord(value);
  applyThemeMode(themeOf(record));
  applyColorTheme(colorThemeOf(record), customColorsOf(record));
}

const nullFallbackFields = [
  'colorTheme',
  'customAccent',
  'customBg',
  'customText',
  'textMutedOpacity',
] as const;

// The settings page's working copy: the defaults overlaid with every stored field (extra
// keys included); the colour fields stored as null fall back to their defaults.
export function workingCopyFrom(value: unknown): UiSettings {
  const copy: UiSettings = { ...defaultUiSettings };
  const record = asStoredRecord(value);
  if (!record) return copy;
  Object.assign(copy, record);
  for (const field of nullFallbackFields) {
    if (copy[field] === null) (copy as StoredRecord)[field] = defaultUiSettings[field];
  }
  return copy;
}

// What the history page takes from a record at start and on focus.
export function autoPasteOf(record: StoredRecord | undefined): boolean {
  const value = record?.autoPaste;
  return typeof value === 'boolean' ? value : defaultUiSettings.autoPaste;
}

// The stored language when it is a non-empty text; otherwise the page keeps its own.
export function storedLanguageOf(record: StoredRecord | undefined): string | undefined {
  return nonEmptyText(record?.language);
}

export function maxHistoryOf(record: StoredRecord): number {
  const value = record.maxHistory;
  return typeof value === 'number' ? value : defaultUiSettings.maxHistory;
}

// The shortcut the history page sends at start: only a non-empty one other than the default.
export function hotkeyToSend(record: StoredRecord): string | undefined {
  const hotkey = nonEmptyText(record.hotkey);
  return hotkey && hotkey !== defaultHotkey ? hotkey : undefined;
}
