// What the settings page's suites share: the answers of a program with an empty history
// and the MCP server off.
import { windowScript, type FakeScript } from './support/pages';

const quietAnswers: FakeScript['answers'] = {
  'plugin:autostart|is_enabled': false,
  get_excluded_apps: [],
  get_stats: { total_items: 0, pinned_count: 0, total_copies: 0, avg_chars: 0, oldest_item_days: 0, tagged_items: 0, type_counts: {}, top_tags: [], tag_counts: {}, most_used: [] },
  get_quick_slots: [],
  get_running_apps: [],
  get_backup_info: { interval_hours: 0, last_backup_at: 0 },
  get_desktop_trigger: null,
  get_version: '0.4.0',
  get_mcp_settings: {
    enabled: false, auto_start: true, port: 47600, token: 'a'.repeat(64), readonly_master: false, redact_secrets: false, private_mode: false,
    require_approval: { copy_to_clipboard: true, delete_clip: true, clear_history: true, paste_clip: true },
  },
  get_mcp_running: false,
  get_mcp_audit: [],
};

export function quietSettingsScript(extra: FakeScript = {}): FakeScript {
  return windowScript('settings', quietAnswers, extra);
}
