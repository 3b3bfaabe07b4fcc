// An axe-core scan (WCAG 2.0-2.2, A and AA) of the history page in every state a user
// meets, dark and light, English and German. Any violation fails, except contrast between
// the colour pairs of the fixed palette (support/axe.ts).
import { describe, it } from 'vitest';
import type { Page } from 'playwright-core';
import { emit, openPage } from './support/pages';
import { scanSuite, settingsFile, settle, variants } from './support/axe';
import { entry, historyScript, NOW_SECS, waitStarted } from './history-kit';

const suite = scanSuite('history page');

const history = [
  entry(9, 'pinned note', { pinned: true, tags: ['work'] }),
  entry(8, 'https://example.com/page', { created_at: NOW_SECS - 120 }),
  entry(7, 'hello world', { tags: ['Greeting', 'work'] }),
  entry(6, 'const x = () => 1;'),
  entry(5, '[Files]\n/home/u/one.txt\n/home/u/two.txt'),
  entry(4, 'someone@example.org'),
];

interface HistoryState {
  name: string;
  history?: unknown[];
  stored?: Record<string, unknown>;
  mcp?: boolean;
  slots?: boolean;
  act?: (p: Page) => Promise<void>;
}

const historyStates: HistoryState[] = [
  { name: 'list' },
  {
    name: 'selected row, MCP on, copy only',
    mcp: true,
    stored: { autoPaste: false },
    act: async (p) => {
      await p.keyboard.press('ArrowDown');
      await p.keyboard.press('ArrowDown');
      await p.keyboard.press('ArrowDown');
    },
  },
  {
    name: 'tag input open',
    act: async (p) => {
      await p.keyboard.press('ArrowDown');
      await p.locator('.clip-item.active .tag-btn').click();
      await p.locator('.tag-input').waitFor();
    },
  },
  {
    name: 'tag filter and no results',
    act: async (p) => {
      await p.locator('.tag-chip').nth(1).click();
      await p.locator('.search-input').focus();
      await p.keyboard.type('zzz');
      await p.locator('.empty').waitFor();
    },
  },
  { name: 'empty history', history: [] },
  {
    name: 'a picked highlight colour, quick slots and the approval dialog',
    stored: { customAccent: '#ff8800' },
    slots: true,
    act: async (p) => {
      await p.locator('.qs-chip').first().waitFor();
      await emit(p, 'mcp-approval-request', { id: 'a1', tool: 'paste_clip', detail: 'hello' });
      // Answers are taken half a second after it came; until then axe skips its buttons.
      await p.locator('.approval-approve[aria-disabled="false"]').waitFor();
    },
  },
  {
    name: 'approval dialog',
    act: async (p) => {
      await emit(p, 'mcp-approval-request', { id: 'a1', tool: 'delete_clip', detail: '42' });
      // Answers are taken half a second after it came; until then axe skips its buttons.
      await p.locator('.approval-approve[aria-disabled="false"]').waitFor();
    },
  },
];

describe('axe scan of the history page', () => {
  for (const variant of variants) {
    for (const state of historyStates) {
      it(`${state.name} (${variant.scheme}, ${variant.language})`, async () => {
        const o = await openPage(
          suite.kit(),
          '/',
          historyScript({
            files: settingsFile(variant.scheme, variant.language, state.stored),
            answers: {
              get_history: state.history ?? history,
              get_running_apps: ['firefox'],
              get_mcp_running: state.mcp === true,
              get_quick_slots: state.slots ? [{ slot: '1', name: 'Sig', content: 'Best regards' }] : [],
            },
          }),
          { colorScheme: variant.scheme },
        );
        try {
          await waitStarted(o.page);
          if ((state.history ?? history).length > 0) await o.page.locator('.clip-item').first().waitFor();
          await state.act?.(o.page);
          await settle(o.page);
          await suite.expectPasses(o.page, `history ${state.name} ${variant.scheme} ${variant.language}`);
        } finally {
          await o.close();
        }
      });
    }
  }
});

