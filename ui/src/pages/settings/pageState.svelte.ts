// The settings page's one reactive record.

import { defaultUiSettings, type UiSettings } from '$lib/settings';
import type { McpSettings } from '$lib/records';
import type { StoreHandle } from '$lib/store';
import type { QuickSlot, SlotEdits } from './slots';
import type { Message } from './messages';

export type TabId = 'general' | 'slots' | 'history' | 'mcp' | 'stats';

export type { McpSettings };

export interface McpAuditEntry {
  ts: number;
  tool: string;
  target: string;
  result: string;
  approved: boolean | null;
}

export interface UsageStats {
  total_items: number;
  pinned_count: number;
  total_copies: number;
  avg_chars: number;
  oldest_item_days: number;
  tagged_items: number;
  type_counts: Record<string, number>;
  top_tags: string[];
  tag_counts: Record<string, number>;
}

export interface SettingsPageState {
  workingSettings: UiSettings;
  settingsStore: StoreHandle | null;
  activeTab: TabId;
  recording: boolean;
  saved: boolean;
  saveError: string;
  // Why the MCP server could not use its port, as the last switch-on or port change
  // answered; empty when it could.
  mcpPortError: string;
  version: string | null; // nothing is shown until the program answers
  // The trigger the desktop bound in place of the shortcut asked for, in the desktop's
  // own words; null while it bound the one asked for (always, outside the portal).
  desktopTrigger: string | null;
  quickSlots: QuickSlot[];
  slotEdits: SlotEdits;
  excludedApps: string[];
  runningApps: string[];
  appQuery: string;
  appDropdownOpen: boolean;
  exportMessage: Message | null;
  backupInterval: number;
  lastBackupTime: number;
  backupMessage: Message | null;
  usageStats: UsageStats | null;
  mcpSettings: McpSettings | null;
  mcpRunning: boolean;
  mcpAudit: McpAuditEntry[];
  tokenVisible: boolean;
  mcpMessage: Message | null;
  consentOpen: boolean;
}

export function initialPageState(): SettingsPageState {
  return {
    workingSettings: { ...defaultUiSettings },
    settingsStore: null,
    activeTab: 'general',
    recording: false,
    saved: false,
    saveError: '',
    mcpPortError: '',
    version: null,
    desktopTrigger: null,
    quickSlots: [],
    slotEdits: {},
    excludedApps: [],
    runningApps: [],
    appQuery: '',
    appDropdownOpen: false,
    exportMessage: null,
    backupInterval: 0,
    lastBackupTime: 0,
    backupMessage: null,
    usageStats: null,
    mcpSettings: null,
    mcpRunning: false,
    mcpAudit: [],
    tokenVisible: false,
    mcpMessage: null,
    consentOpen: false,
  };
}

export const page: SettingsPageState = $state(initialPageState());
