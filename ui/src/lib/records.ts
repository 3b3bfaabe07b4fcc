// Made from the program's record tables and window labels; do not edit by hand.
// After a change there, `TOV_WRITE_PAGE_RECORDS=1 build/debug/tests/unit/mcp/unit_mcp
// --gtest_filter=PageRecords.*` writes this file anew.

export interface ClipItem {
  id: number;
  text: string;
  pinned: boolean;
  created_at: number;
  tags: string[];
}

export interface QuickSlot {
  slot: string;
  name: string;
  content: string;
}

export interface McpSettings {
  enabled: boolean;
  auto_start: boolean;
  port: number;
  token: string;
  readonly_master: boolean;
  redact_secrets: boolean;
  private_mode: boolean;
  require_approval: Record<string, boolean>;
}

export const mainWindow = 'main';
export const settingsWindow = 'settings';
