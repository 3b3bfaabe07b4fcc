// Shared set-up of the history page's browser tests: a scripted history, and helpers to
// wait for the page to have started and to read what it sent.
import type { Page } from 'playwright-core';
import { calls, windowScript, type FakeScript } from './support/pages';

export interface Entry {
  id: number;
  text: string;
  pinned: boolean;
  created_at: number;
  tags: string[];
}

export const NOW_SECS = 1_800_000_000;

export function entry(id: number, text: string, extra: Partial<Entry> = {}): Entry {
  return { id, text, pinned: false, created_at: NOW_SECS - 30, tags: [], ...extra };
}

export const sampleHistory: Entry[] = [
  entry(9, 'pinned note', { pinned: true, tags: ['work'] }),
  entry(8, 'https://example.com/page', { created_at: NOW_SECS - 120 }),
  entry(7, 'hello world', { tags: ['Greeting', 'work'], created_at: NOW_SECS - 7200 }),
  entry(6, 'const x = () => 1;', { created_at: NOW_SECS - 3 * 86400 }),
  entry(5, '[Files]\n/home/u/one.txt\n/home/u/two.txt\n/home/u/three.txt'),
  entry(4, 'someone@example.org'),
];

export function historyScript(extra: FakeScript = {}): FakeScript {
  return windowScript(
    'main',
    { get_history: sampleHistory, get_quick_slots: [], get_mcp_running: false, get_mcp_hidden_ids: [] },
    extra,
  );
}

export async function commandNames(p: Page): Promise<string[]> {
  return (await calls(p)).map((c) => c.cmd);
}

// Start-up is over once the focus handler is subscribed (its last step).
export async function waitStarted(p: Page): Promise<void> {
  await p.waitForFunction(() => window.__tovarineFake!.subscriptions.some((s) => s.event === 'focus-changed'), null, {
    timeout: 10_000,
  });
}

export function rowTexts(p: Page): Promise<string[]> {
  return p.locator('.clip-item .clip-content').allTextContents().then((all) => all.map((t) => t.trim()));
}

// Reloads the history page under Playwright's clock and, once it has started, stops the
// clock an hour on, so that tests run its timers forward by hand.
export const CLOCK_PAUSED_AT_SECS = NOW_SECS + 3600;

export async function withClock(p: Page): Promise<void> {
  await p.clock.install({ time: NOW_SECS * 1000 });
  await p.reload();
  await waitStarted(p);
  await p.clock.pauseAt(CLOCK_PAUSED_AT_SECS * 1000);
}

export async function selectedText(p: Page): Promise<string | null> {
  const active = p.locator('.clip-item.active .clip-content');
  return (await active.count()) === 0 ? null : ((await active.textContent()) ?? '').trim();
}
