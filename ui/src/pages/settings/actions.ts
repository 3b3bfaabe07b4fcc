// What the settings page does: start-up, Save and the actions of its tabs. Every call to
// the program goes through the bridge; the page state is the one record of pageState.

import { invoke, listen, onFocusChanged } from '$lib/bridge';
import { settingsWindow } from '$lib/records';
import { singleRead } from '$lib/singleRead';
import { applyAppearance, workingCopyFrom } from '$lib/settings';
import { openSettingsStore, settingsKey, storeGet, storeSave, storeSet } from '$lib/store';
import { setDocumentLanguage } from '$lib/i18n';
import { page, type McpAuditEntry, type McpSettings, type UsageStats } from './pageState.svelte';
import { editsFromSlots, slotCommandsForSave, type QuickSlot } from './slots';

export const SAVED_HIDE_MS = 800;

async function attempt<T>(command: string, args?: Record<string, unknown>): Promise<{ ok: true; value: T } | { ok: false; error: unknown }> {
  try {
    return { ok: true, value: await invoke<T>(command, args) };
  } catch (error) {
    return { ok: false, error };
  }
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return 'error';
}

export async function hideWindow(): Promise<void> {
  await attempt('plugin:window|hide', { label: settingsWindow });
}

// ---- quick slots

export async function loadSlotEditors(): Promise<void> {
  const r = await attempt<QuickSlot[]>('get_quick_slots');
  if (!r.ok || !Array.isArray(r.value)) return;
  page.quickSlots = r.value;
  page.slotEdits = editsFromSlots(r.value);
}

// The clear button reloads only its own slot, so unsaved text in the others stays.
export async function clearSlot(key: string): Promise<void> {
  const r = await attempt('clear_quick_slot', { slot: key });
  if (!r.ok) return;
  const reread = await attempt<QuickSlot[]>('get_quick_slots');
  if (reread.ok && Array.isArray(reread.value)) {
    page.quickSlots = reread.value;
    const s = reread.value.find((q) => q.slot === key);
    page.slotEdits[key] = { name: s?.name ?? '', content: s?.content ?? '' };
  } else {
    page.quickSlots = page.quickSlots.filter((q) => q.slot !== key);
    page.slotEdits[key] = { name: '', content: '' };
  }
}

// ---- history tab reads

export async function loadExcludedApps(): Promise<void> {
  const r = await attempt<string[]>('get_excluded_apps');
  page.excludedApps = r.ok && Array.isArray(r.value) ? r.value : [];
}

export async function loadRunningApps(): Promise<void> {
  const r = await attempt<string[]>('get_running_apps');
  page.runningApps = r.ok && Array.isArray(r.value) ? r.value : [];
}

export async function loadBackupInfo(): Promise<void> {
  const r = await attempt<{ interval_hours: number; last_backup_at: number }>('get_backup_info');
  if (r.ok && r.value && typeof r.value === 'object') {
    page.backupInterval = Number(r.value.interval_hours) || 0;
    page.lastBackupTime = Number(r.value.last_backup_at) || 0;
  } else {
    page.backupInterval = 0;
    page.lastBackupTime = 0;
  }
}

export async function loadStats(): Promise<void> {
  const r = await attempt<UsageStats>('get_stats');
  if (r.ok && r.value && typeof r.value === 'object') page.usageStats = r.value;
}

// ---- MCP

export async function loadMcpAudit(): Promise<void> {
  const r = await attempt<McpAuditEntry[]>('get_mcp_audit');
  page.mcpAudit = r.ok && Array.isArray(r.value) ? r.value : [];
}

const readAuditAgain = singleRead(loadMcpAudit);

export async function refreshMcp(): Promise<void> {
  const s = await attempt<McpSettings>('get_mcp_settings');
  page.mcpSettings = s.ok && s.value && typeof s.value === 'object' ? s.value : null;
  const running = await attempt<boolean>('get_mcp_running');
  page.mcpRunning = running.ok && running.value === true;
  await loadMcpAudit();
}

export const MCP_REFRESH_DELAY_MS = 500;

export function refreshMcpLater(): void {
  setTimeout(() => void refreshMcp(), MCP_REFRESH_DELAY_MS);
}

// ---- the shortcut the desktop bound

export async function loadDesktopTrigger(): Promise<void> {
  const r = await attempt<string | null>('get_desktop_trigger');
  page.desktopTrigger = r.ok && typeof r.value === 'string' && r.value !== '' ? r.value : null;
}

const readDesktopTriggerAgain = singleRead(loadDesktopTrigger);

// ---- start-up

let recorderStop: (() => Promise<void>) | null = null;

export function setRecorderStop(stop: () => Promise<void>): void {
  recorderStop = stop;
}

export interface Teardown {
  (): void;
}

export async function startUp(): Promise<Teardown> {
  const undo: (() => void)[] = [];
  const teardown = () => undo.forEach((f) => f());

  // The events and the focus handler are subscribed before anything can fail, so the
  // page keeps following the program even if its first reads are refused.
  await subscribe(undo);

  try {
    page.settingsStore = await openSettingsStore();
  } catch {
    return teardown;
  }
  let stored: unknown;
  try {
    stored = await storeGet(page.settingsStore, settingsKey);
  } catch {
    return teardown;
  }
  page.workingSettings = workingCopyFrom(stored);
  setDocumentLanguage(page.workingSettings.language);

  const autostart = await attempt<boolean>('plugin:autostart|is_enabled');
  if (autostart.ok && typeof autostart.value === 'boolean') page.workingSettings.launchAtStartup = autostart.value;

  await loadExcludedApps();
  await loadStats();
  await loadSlotEditors();
  await loadRunningApps();
  await loadBackupInfo();
  await loadDesktopTrigger();
  const version = await attempt<string>('get_version');
  if (version.ok && typeof version.value === 'string') page.version = version.value;
  await refreshMcp();
  applyAppearance(page.workingSettings);
  return teardown;
}

async function subscribe(undo: (() => void)[]): Promise<void> {
  try {
    undo.push(
      await listen<{ state?: string; port?: number } | null>('mcp-server-status', (payload) => {
        // After a port change the old server's "stopped" can arrive after the new
        // one's "listening": only the configured port's events count.
        const port = page.mcpSettings?.port;
        if (payload && typeof payload.port === 'number' && port !== undefined && payload.port !== port) return;
        page.mcpRunning = payload?.state === 'listening';
      }),
    );
  } catch {
    /* the page keeps working without the event */
  }
  try {
    // Every tool call adds a line: a burst of calls costs two reads, not one each.
    undo.push(await listen('mcp-audit-updated', readAuditAgain));
  } catch {
    /* as above */
  }
  try {
    // The desktop answered a binding, or the user changed the trigger in its settings.
    undo.push(await listen('desktop-trigger-changed', readDesktopTriggerAgain));
  } catch {
    /* as above */
  }
  try {
    undo.push(
      await onFocusChanged((focused) => {
        if (focused) {
          // Slots an MCP client set meanwhile show when the window is shown again;
          // only editors the user has not touched are refreshed.
          void refreshUntouchedSlots();
          void readDesktopTriggerAgain();
        } else if (page.recording && recorderStop) {
          void recorderStop();
        }
      }),
    );
  } catch {
    /* as above */
  }
}

async function refreshUntouchedSlots(): Promise<void> {
  const before = page.quickSlots;
  const r = await attempt<QuickSlot[]>('get_quick_slots');
  if (!r.ok || !Array.isArray(r.value)) return;
  const fresh = editsFromSlots(r.value);
  const old = editsFromSlots(before);
  const hadLoad = Object.keys(page.slotEdits).length > 0;
  for (const key of Object.keys(fresh)) {
    const edit = page.slotEdits[key];
    if (!hadLoad || !edit || (edit.name === old[key].name && edit.content === old[key].content)) {
      page.slotEdits[key] = fresh[key];
    }
  }
  page.quickSlots = r.value;
}

// ---- Save

export async function saveSettings(): Promise<void> {
  const store = page.settingsStore;
  if (!store) return;
  page.saveError = '';
  const settings = plainCopy(page.workingSettings);
  try {
    await storeSet(store, settingsKey, settings);
    await storeSave(store);
  } catch (error) {
    page.saveError = errorText(error);
    return;
  }

  const launch = settings.launchAtStartup === true;
  const autostart = await attempt(launch ? 'plugin:autostart|enable' : 'plugin:autostart|disable');
  if (!autostart.ok) console.error('Autostart error:', autostart.error);

  const limit = await attempt('set_max_history', { max: settings.maxHistory });
  if (!limit.ok) {
    page.saveError = errorText(limit.error);
    return;
  }

  // A refused shortcut leaves no working global shortcut: say so and keep the window.
  const shortcut = await attempt('update_shortcut', { shortcut: settings.hotkey });
  // Nothing bound now: whatever the desktop had bound before is gone too.
  if (!shortcut.ok) void readDesktopTriggerAgain();
  applyAppearance(settings);

  for (const cmd of slotCommandsForSave(page.slotEdits, page.quickSlots)) {
    const r = await attempt(cmd.command, cmd.args);
    if (!r.ok) {
      page.saveError = errorText(r.error);
      return;
    }
  }
  await loadSlotEditors();

  if (!shortcut.ok) {
    page.saveError = errorText(shortcut.error);
    return;
  }
  // A server that is on but could not use its port leaves every client broken: the
  // window stays with the reason.
  if (page.mcpSettings?.enabled && page.mcpPortError) {
    page.saveError = page.mcpPortError;
    return;
  }
  page.saved = true;
  setTimeout(() => {
    page.saved = false;
    void hideWindow();
  }, SAVED_HIDE_MS);
}

// A plain copy of the reactive record for the store.
function plainCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}
