// What the history page does: its reads, its changes and the window it lives in. Every
// function takes the page record and changes it only through its fields.

import { currentWindowLabel, invoke, invokeList } from '$lib/bridge';
import { settingsWindow } from '$lib/records';
import { readStoredSettings } from '$lib/store';
import {
  asStoredRecord,
  autoPasteOf,
  colorThemeOf,
  customColorsOf,
  hotkeyToSend,
  maxHistoryOf,
  storedLanguageOf,
} from '$lib/settings';
import { applyColorTheme, applyThemeMode } from '$lib/themes';
import { setDocumentLanguage } from '$lib/i18n';
import { detectKind } from './detectKind';
import type { HistoryPageState } from './pageState.svelte';
import type { ClipItem, QuickSlot, Spark } from './types';

export const FEEDBACK_MS = 900;
export const COPY_ONLY_HIDE_MS = 400;
export const SPARK_LIFE_MS = 650;
export const ENTRANCE_MS = 450;

function nonEmpty(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function applyLanguage(page: HistoryPageState, language: string | undefined): void {
  if (language === undefined) return;
  page.language = language;
  setDocumentLanguage(language);
}

// Start-up read of the stored settings. Any failure ends it silently; what was applied stays.
export async function loadSettings(page: HistoryPageState): Promise<void> {
  try {
    const record = asStoredRecord(await readStoredSettings());
    if (record === undefined) {
      applyThemeMode('dark');
      applyColorTheme('violet', { textMutedOpacity: 0.45 });
      return;
    }
    page.autoPaste = autoPasteOf(record);
    await invoke('set_max_history', { max: maxHistoryOf(record) });
    const hotkey = hotkeyToSend(record);
    if (hotkey !== undefined) {
      try {
        await invoke('update_shortcut', { shortcut: hotkey });
      } catch {
        // The program keeps its shortcut; nothing to show.
      }
    }
    const theme = nonEmpty(record.theme);
    if (theme !== undefined) applyThemeMode(theme);
    applyLanguage(page, storedLanguageOf(record));
    applyColorTheme(colorThemeOf(record), customColorsOf(record));
  } catch {
    // No store, or the history limit was refused: the page runs with what it has.
  }
}

// Re-read on focus gain; sends nothing to the program.
export async function reloadSettings(page: HistoryPageState): Promise<void> {
  try {
    const record = asStoredRecord(await readStoredSettings());
    const theme = nonEmpty(record?.theme);
    if (theme !== undefined) applyThemeMode(theme);
    if (typeof record?.autoPaste === 'boolean') page.autoPaste = record.autoPaste;
    applyLanguage(page, storedLanguageOf(record));
    applyColorTheme(colorThemeOf(record), customColorsOf(record));
  } catch {
    // Keep the current settings.
  }
}

export async function refreshHistory(page: HistoryPageState): Promise<void> {
  try {
    page.setHistory(await invokeList<ClipItem>('get_history'));
  } finally {
    page.historyArrived = true;
  }
}

// While the window is hidden the page already takes the state the next show starts
// from (the query cleared, as the focus gain would), so the first frame of that show
// holds the current list, not the previous opening's rows.
export function prepareForNextShow(page: HistoryPageState): void {
  if (document.visibilityState === 'hidden') page.setQuery('');
}

export async function loadQuickSlots(page: HistoryPageState): Promise<void> {
  try {
    const slots = await invoke<QuickSlot[]>('get_quick_slots');
    page.quickSlots = Array.isArray(slots) ? slots : [];
  } catch {
    page.quickSlots = [];
  }
}

export async function loadMcpState(page: HistoryPageState): Promise<void> {
  try {
    page.mcpRunning = (await invoke<boolean>('get_mcp_running')) === true;
  } catch {
    page.mcpRunning = false;
  }
  try {
    const ids = await invoke<number[]>('get_mcp_hidden_ids');
    page.mcpHidden = new Set(Array.isArray(ids) ? ids : []);
  } catch {
    page.mcpHidden = new Set();
  }
}

// A failed change is left as drawn until the next re-read.
async function changeThenRefresh(page: HistoryPageState, change: () => Promise<unknown>): Promise<void> {
  try {
    await change();
  } catch {
    return;
  }
  await refreshHistory(page).catch(() => {});
}

export function togglePin(page: HistoryPageState, id: number): Promise<void> {
  return changeThenRefresh(page, () => invoke('pin_item', { id }));
}

export function deleteEntry(page: HistoryPageState, id: number): Promise<void> {
  return changeThenRefresh(page, async () => {
    await invoke('delete_item', { id });
    if (page.selectedId === id) page.selectedId = null;
  });
}

export function clearAll(page: HistoryPageState): Promise<void> {
  return changeThenRefresh(page, () => invoke('clear_history'));
}

export async function commitTag(page: HistoryPageState, id: number): Promise<void> {
  const tag = page.tagText.trim();
  if (tag !== '') {
    try {
      await invoke('add_tag', { id, tag });
    } catch {
      return; // the input stays open with its text
    }
  }
  page.tagText = '';
  page.tagEditId = null;
  await refreshHistory(page).catch(() => {});
}

export function dropTag(page: HistoryPageState, id: number, tag: string): Promise<void> {
  return changeThenRefresh(page, () => invoke('remove_tag', { id, tag }));
}

export function toggleTagInput(page: HistoryPageState, id: number): void {
  page.tagEditId = page.tagEditId === id ? null : id;
  page.tagText = '';
}

export function closeTagInput(page: HistoryPageState): void {
  page.tagEditId = null;
  page.tagText = '';
}

export async function hideWindow(): Promise<void> {
  await invoke('plugin:window|hide', { label: currentWindowLabel() }).catch(() => {});
}

export async function isSettingsVisible(): Promise<boolean> {
  try {
    const labels = await invoke<unknown>('plugin:window|get_all_windows');
    if (!Array.isArray(labels) || !labels.includes(settingsWindow)) return false;
    return (await invoke<boolean>('plugin:window|is_visible', { label: settingsWindow })) === true;
  } catch {
    return false;
  }
}

export async function onFocusLost(): Promise<void> {
  if (!(await isSettingsVisible())) await hideWindow();
}

export async function chooseEntry(page: HistoryPageState, entry: ClipItem): Promise<void> {
  page.flashId = entry.id;
  page.copiedId = entry.id;
  page.glowKind = detectKind(entry.text);
  setTimeout(() => {
    page.flashId = null;
    page.copiedId = null;
  }, FEEDBACK_MS);
  if (page.autoPaste) {
    // The program hides the window and pastes; nothing more to do here.
    await invoke('paste_item', { text: entry.text }).catch(() => {});
    return;
  }
  try {
    await invoke('write_to_clipboard', { text: entry.text });
  } catch {
    return; // the window stays visible
  }
  setTimeout(() => void hideWindow(), COPY_ONLY_HIDE_MS);
}

export function pasteQuickSlot(slot: string): void {
  invoke('paste_quick_slot', { slot }).catch(() => {});
}

export function openUrl(text: string): void {
  invoke('open_url', { url: text.trim() }).catch(() => {});
}

export function openSettings(): void {
  invoke('open_settings').catch(() => {});
}

let nextSparkId = 0;

export function burstParticles(page: HistoryPageState, button: Element): void {
  const box = button.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  const sparks: Spark[] = [];
  for (let n = 0; n < 7; n++) {
    const angle = (n / 7) * 2 * Math.PI + Math.random() * 0.5;
    const distance = 28 + Math.random() * 20;
    const hue = 250 + Math.random() * 60;
    sparks.push({ id: nextSparkId++, x, y, dx: Math.cos(angle) * distance, dy: Math.sin(angle) * distance, hue });
  }
  page.particles = [...page.particles, ...sparks];
  const burst = new Set(sparks.map((s) => s.id));
  setTimeout(() => {
    page.particles = page.particles.filter((s) => !burst.has(s.id));
  }, SPARK_LIFE_MS);
}

export async function toggleMcpHidden(page: HistoryPageState, id: number): Promise<void> {
  const hidden = !page.mcpHidden.has(id);
  await invoke('set_mcp_hidden', { id, hidden }).catch(() => {});
  const next = new Set(page.mcpHidden);
  if (hidden) next.add(id);
  else next.delete(id);
  page.mcpHidden = next;
}

export function mcpStatusRunning(payload: unknown): boolean {
  return (payload as { state?: unknown } | null | undefined)?.state === 'listening';
}
