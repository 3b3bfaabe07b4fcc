// An axe-core scan (WCAG 2.0-2.2, A and AA) of the settings page: every tab, the app
// suggestions and the consent dialog, dark and light, English and German. Any violation
// fails, except contrast between the colour pairs of the fixed palette (support/axe.ts).
import { describe, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPage, until } from './support/pages';
import { scanSuite, settingsFile, settle, variants } from './support/axe';
import { quietSettingsScript } from './settings-kit';

const suite = scanSuite('settings page');

interface SettingsState {
  name: string;
  stored?: Record<string, unknown>;
  mcpEnabled?: boolean;
  act: (p: Page) => Promise<void>;
}

async function tab(p: Page, n: number): Promise<void> {
  await p.click(`.tab-btn:nth-child(${n})`);
}

const settingsStates: SettingsState[] = [
  { name: 'general', act: async () => {} },
  { name: 'a picked highlight colour on the slots', stored: { customAccent: '#ff8800' }, act: (p) => tab(p, 2) },
  { name: 'slots', act: (p) => tab(p, 2) },
  {
    name: 'history with app suggestions',
    act: async (p) => {
      await tab(p, 3);
      await p.locator('.app-search-input').focus();
      await p.locator('.app-option').first().waitFor();
    },
  },
  { name: 'mcp listening', mcpEnabled: true, act: (p) => tab(p, 4) },
  { name: 'stats', act: (p) => tab(p, 5) },
  {
    name: 'consent dialog',
    act: async (p) => {
      await tab(p, 4);
      await p.locator('.toggle').first().click();
      await p.locator('.mcp-modal').waitFor();
    },
  },
];

describe('axe scan of the settings page', () => {
  for (const variant of variants) {
    for (const state of settingsStates) {
      it(`${state.name} (${variant.scheme}, ${variant.language})`, async () => {
        const enabled = state.mcpEnabled === true;
        const o = await openPage(
          suite.kit(),
          '/settings',
          quietSettingsScript({
            files: settingsFile(variant.scheme, variant.language, state.stored),
            answers: {
              get_running_apps: ['firefox', 'slack'],
              get_quick_slots: [{ slot: '1', name: 'Sig', content: 'Best regards' }],
              get_mcp_running: enabled,
              get_stats: {
                total_items: 3, pinned_count: 1, total_copies: 4, avg_chars: 5, oldest_item_days: 2, tagged_items: 1,
                type_counts: { text: 2, url: 1 }, top_tags: ['work'], tag_counts: { work: 1 }, most_used: [],
              },
              get_mcp_settings: {
                enabled, auto_start: true, port: 47600, token: 'a'.repeat(64), readonly_master: false, redact_secrets: true,
                private_mode: false, require_approval: { copy_to_clipboard: true, delete_clip: false, clear_history: true, paste_clip: true },
              },
            },
          }),
          { colorScheme: variant.scheme },
        );
        try {
          await until(() => o.page.evaluate(() => window.__tovarineFake!.subscriptions.length >= 2), 'started');
          await state.act(o.page);
          await settle(o.page);
          await suite.expectPasses(o.page, `settings ${state.name} ${variant.scheme} ${variant.language}`);
        } finally {
          await o.close();
        }
      });
    }
  }
});

