// Both pages from the keyboard alone: Enter on a focused button does that button's action,
// every Tab stop shows where the focus is, dialogs take, hold and give back the focus, and
// the focus goes back to the control that opened a step when the step ends.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, emit, openPage, setFocus, startKit, until, type FakeScript, type Kit } from './support/pages';
import { entry, historyScript, selectedText, waitStarted } from './history-kit';
import { quietSettingsScript } from './settings-kit';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

const history = [
  entry(130, 'entry one thirty'),
  entry(129, 'https://example.com/129'),
  entry(128, 'entry one twenty-eight', { tags: ['work'] }),
];

async function openHistory(extra: FakeScript = {}, scheme: 'dark' | 'light' = 'dark') {
  const o = await openPage(
    kit,
    '/',
    historyScript({ ...extra, answers: { get_history: history, get_mcp_running: true, ...(extra.answers ?? {}) } }),
    { colorScheme: scheme },
  );
  await waitStarted(o.page);
  await o.page.locator('.clip-item').nth(2).waitFor();
  return o;
}

async function openSettings(extra: FakeScript = {}) {
  const o = await openPage(kit, '/settings', quietSettingsScript(extra));
  await until(() => o.page.evaluate(() => window.__tovarineFake!.subscriptions.length >= 2), 'started');
  await o.page.locator('.save-btn').waitFor();
  return o;
}

function focusedMatches(p: Page, selector: string): Promise<boolean> {
  return p.evaluate((s) => document.activeElement?.matches(s) ?? false, selector);
}

// Presses Tab until the focus is on the element the selector names (at most 200 presses).
async function tabTo(p: Page, selector: string): Promise<void> {
  for (let i = 0; i < 200; i++) {
    if (await focusedMatches(p, selector)) return;
    await p.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${selector}`);
}

async function settled(p: Page): Promise<void> {
  await p.evaluate(() =>
    Promise.race([
      Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))),
      new Promise((r) => setTimeout(r, 1000)),
    ]),
  );
}

describe('Enter on a focused row button', () => {
  // Entry 130 is selected by the arrow; Tab goes on to a button of entry 128 (or 129).
  const cases: { name: string; button: string; check: (p: Page) => Promise<boolean> }[] = [
    { name: 'Delete', button: '[data-row-id="128"] .delete', check: async (p) => (await calls(p, 'delete_item')).some((c) => c.args?.id === 128) },
    { name: 'Pin', button: '[data-row-id="128"] .pin', check: async (p) => (await calls(p, 'pin_item')).some((c) => c.args?.id === 128) },
    { name: 'a tag\'s ×', button: '[data-row-id="128"] .tag-remove', check: async (p) => (await calls(p, 'remove_tag')).some((c) => c.args?.id === 128 && c.args?.tag === 'work') },
    { name: 'Hide from MCP', button: '[data-row-id="128"] .mcp-hide', check: async (p) => (await calls(p, 'set_mcp_hidden')).some((c) => c.args?.id === 128) },
    { name: 'Open URL', button: '[data-row-id="129"] .open-url', check: async (p) => (await calls(p, 'open_url')).some((c) => c.args?.url === 'https://example.com/129') },
    { name: 'Add tag', button: '[data-row-id="128"] .tag-btn', check: async (p) => (await p.locator('[data-row-id="128"] .tag-input').count()) === 1 },
    { name: 'Copy', button: '[data-row-id="128"] .copy', check: async (p) => (await calls(p, 'paste_item')).some((c) => c.args?.text === 'entry one twenty-eight') },
  ];

  for (const c of cases) {
    it(`${c.name} acts on its own entry and chooses nothing else`, async () => {
      const o = await openHistory();
      try {
        await o.page.keyboard.press('ArrowDown');
        expect(await selectedText(o.page)).toBe('entry one thirty');
        await tabTo(o.page, c.button);
        // The focus entering a row makes it the active row.
        expect(await o.page.locator('.clip-item.active').getAttribute('data-row-id')).toBe(c.button.match(/\d+/)![0]);
        await o.page.keyboard.press('Enter');
        await until(() => c.check(o.page), c.name);
        const pasted = (await calls(o.page, 'paste_item')).map((x) => x.args?.text);
        expect(pasted).not.toContain('entry one thirty');
      } finally {
        await o.close();
      }
    });
  }

  it('Enter in the search box still chooses the selected entry', async () => {
    const o = await openHistory();
    try {
      await o.page.keyboard.press('ArrowDown');
      await o.page.keyboard.press('Enter');
      await until(async () => (await calls(o.page, 'paste_item')).length === 1, 'chosen');
      expect((await calls(o.page, 'paste_item'))[0].args).toEqual({ text: 'entry one thirty' });
    } finally {
      await o.close();
    }
  });
});

// Every Tab stop, walked from the first: the pixels around the focused control differ from
// the same pixels once it lost the focus.
// At most maxStops stops are judged (the slot editors are 35 alike).
async function walkTabStops(p: Page, within: string, maxStops: number): Promise<{ stops: number; unseen: string[] }> {
  const unseen: string[] = [];
  const seen = new Set<string>();
  let stops = 0;
  for (let i = 0; i < 200 && stops < maxStops; i++) {
    await p.keyboard.press('Tab');
    const info = await p.evaluate((root) => {
      const el = document.activeElement as HTMLElement | null;
      if (!el || el === document.body || !el.closest(root)) return null;
      if (!el.dataset.walkId) el.dataset.walkId = String(Math.random());
      // A control drawn by something else (a colour input behind its swatch) is judged there.
      const shown = el.offsetWidth < 4 && el.parentElement ? el.parentElement : el;
      const b = shown.getBoundingClientRect();
      const name = `${el.tagName.toLowerCase()}.${[...el.classList].filter((c) => !c.startsWith('svelte-')).join('.')} "${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}"`;
      return { id: el.dataset.walkId, name, x: b.left - 4, y: b.top - 4, width: b.width + 8, height: b.height + 8 };
    }, within);
    if (info === null) continue;
    if (seen.has(info.id)) break;
    seen.add(info.id);
    stops++;
    await settled(p);
    const vp = p.viewportSize()!;
    const x = Math.max(0, info.x);
    const y = Math.max(0, info.y);
    const clip = { x, y, width: Math.min(vp.width, info.x + info.width) - x, height: Math.min(vp.height, info.y + info.height) - y };
    const focused = await p.screenshot({ clip });
    await p.evaluate(() => (document.activeElement as HTMLElement).blur());
    // The app suggestions close a moment after their field lost the keyboard.
    await until(() => p.evaluate(() => document.querySelector('.app-search-wrap.open') === null), 'suggestions closed');
    await settled(p);
    const blurred = await p.screenshot({ clip });
    if (focused.equals(blurred)) unseen.push(info.name);
    await p.evaluate((id) => document.querySelector<HTMLElement>(`[data-walk-id="${id}"]`)?.focus(), info.id);
  }
  return { stops, unseen };
}

describe('focus that shows', () => {
  for (const scheme of ['dark', 'light'] as const) {
    it(`every Tab stop of the history page changes pixels around it (${scheme})`, async () => {
      const o = await openHistory({ answers: { get_quick_slots: [{ slot: '1', name: 'Sig', content: 'Best' }] } }, scheme);
      try {
        const walk = await walkTabStops(o.page, '.app', 100);
        expect(walk.stops).toBeGreaterThan(20);
        expect(walk.unseen).toEqual([]);
      } finally {
        await o.close();
      }
    }, 180_000);
  }

  it('every Tab stop of each settings tab changes pixels around it', async () => {
    const o = await openSettings({ answers: { get_excluded_apps: ['slack'], get_quick_slots: [{ slot: '1', name: 'Sig', content: 'Best' }] } });
    try {
      for (let n = 1; n <= 5; n++) {
        await o.page.click(`.tab-btn:nth-child(${n})`);
        await o.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        const walk = await walkTabStops(o.page, '.settings-app', 30);
        expect(walk.stops, `tab ${n}`).toBeGreaterThan(2);
        expect(walk.unseen, `tab ${n}`).toEqual([]);
      }
    } finally {
      await o.close();
    }
  }, 300_000);
});

describe('dialogs hold the focus', () => {
  const request = { id: 'apr-1', tool: 'paste_clip', detail: 'the first forty characters' };

  it('the approval dialog takes the focus, keeps keys from the list and gives the focus back', async () => {
    const o = await openHistory({ answers: { get_quick_slots: [{ slot: 'a', name: 'A', content: 'a' }] } });
    try {
      await o.page.keyboard.press('ArrowDown');
      await emit(o.page, 'mcp-approval-request', request);
      await o.page.locator('.approval-modal').waitFor();
      await until(() => focusedMatches(o.page, '.approval-deny'), 'dialog focused');
      // Letters, a slot key, "/" and the arrows reach nothing behind it.
      await o.page.keyboard.type('xa/');
      await o.page.keyboard.press('ArrowDown');
      expect(await o.page.locator('.search-input').inputValue()).toBe('');
      expect(await calls(o.page, 'paste_quick_slot')).toEqual([]);
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      expect(await selectedText(o.page)).toBe('entry one thirty');
      // Tab goes round its two buttons only.
      for (const expected of ['.approval-approve', '.approval-deny', '.approval-approve']) {
        await o.page.keyboard.press('Tab');
        expect(await focusedMatches(o.page, expected)).toBe(true);
      }
      await o.page.keyboard.press('Shift+Tab');
      expect(await focusedMatches(o.page, '.approval-deny')).toBe(true);
      // A showing of the window gives the keyboard to the dialog again, not to the search.
      await setFocus(o.page, false);
      await setFocus(o.page, true);
      await until(() => focusedMatches(o.page, '.approval-deny'), 'dialog focused after a show');
      await until(async () => (await o.page.locator('.approval-deny').getAttribute('aria-disabled')) === 'false', 'takes answers');
      await o.page.keyboard.press('Enter');
      await o.page.locator('.approval-modal').waitFor({ state: 'detached' });
      expect((await calls(o.page, 'respond_mcp_approval')).map((c) => c.args)).toEqual([{ id: 'apr-1', approved: false }]);
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      expect(await focusedMatches(o.page, '.search-input')).toBe(true);
    } finally {
      await o.close();
    }
  });

  it('the approval dialog gives the focus back to the row button that had it', async () => {
    const o = await openHistory();
    try {
      await tabTo(o.page, '[data-row-id="129"] .pin');
      await emit(o.page, 'mcp-approval-request', request);
      await until(() => focusedMatches(o.page, '.approval-deny'), 'dialog focused');
      await until(async () => (await o.page.locator('.approval-deny').getAttribute('aria-disabled')) === 'false', 'takes answers');
      await o.page.keyboard.press(' ');
      await o.page.locator('.approval-modal').waitFor({ state: 'detached' });
      expect(await focusedMatches(o.page, '[data-row-id="129"] .pin')).toBe(true);
    } finally {
      await o.close();
    }
  });

  it('the consent dialog takes the focus, holds Tab and gives it back to the switch', async () => {
    const o = await openSettings();
    try {
      await o.page.click('.tab-btn:nth-child(4)');
      await o.page.locator('.toggle').first().waitFor();
      await tabTo(o.page, '.toggle');
      await o.page.keyboard.press(' ');
      await o.page.locator('.mcp-modal').waitFor();
      expect(await focusedMatches(o.page, '.mcp-modal .mini-btn')).toBe(true);
      for (const expected of ['.accent-btn', '.mini-btn', '.accent-btn']) {
        await o.page.keyboard.press('Tab');
        expect(await focusedMatches(o.page, `.mcp-modal ${expected}`)).toBe(true);
      }
      await o.page.keyboard.press('Shift+Tab');
      await o.page.keyboard.press('Enter');
      await o.page.locator('.mcp-modal').waitFor({ state: 'detached' });
      expect(await calls(o.page, 'set_mcp_enabled')).toEqual([]);
      expect(await focusedMatches(o.page, '.toggle')).toBe(true);
    } finally {
      await o.close();
    }
  });
});

describe('the focus goes back where the step began', () => {
  it('after saving or cancelling a tag, to the row\'s tag button', async () => {
    const o = await openHistory({ answers: { add_tag: null } });
    try {
      for (const finish of ['Enter', 'Escape']) {
        await tabTo(o.page, '[data-row-id="129"] .tag-btn');
        await o.page.keyboard.press('Enter');
        await until(() => focusedMatches(o.page, '.tag-input'), 'tag input focused');
        await o.page.keyboard.type('urgent');
        await o.page.keyboard.press(finish);
        await o.page.locator('.tag-input').waitFor({ state: 'detached' });
        await until(() => focusedMatches(o.page, '[data-row-id="129"] .tag-btn'), `back after ${finish}`);
      }
      expect((await calls(o.page, 'add_tag')).map((c) => c.args)).toEqual([{ id: 129, tag: 'urgent' }]);
    } finally {
      await o.close();
    }
  });

  it('after recording a shortcut, to the shortcut button', async () => {
    const o = await openSettings();
    try {
      await tabTo(o.page, '.kbd-btn');
      await o.page.keyboard.press('Enter');
      await o.page.locator('.kbd-badge.recording').waitFor();
      await o.page.keyboard.press('Control+Alt+K');
      await until(async () => (await o.page.locator('.kbd-btn').textContent()) === 'Ctrl+Alt+K', 'recorded');
      expect(await focusedMatches(o.page, '.kbd-btn')).toBe(true);
    } finally {
      await o.close();
    }
  });

  it('an app suggestion is chosen from the keyboard', async () => {
    const o = await openSettings({ answers: { get_running_apps: ['firefox', 'slack'], add_excluded_app: null } });
    try {
      await o.page.click('.tab-btn:nth-child(3)');
      await o.page.locator('.app-search-input').focus();
      await o.page.locator('.app-option').first().waitFor();
      await o.page.keyboard.press('ArrowDown');
      await o.page.keyboard.press('ArrowDown');
      expect(await o.page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('slack');
      await o.page.keyboard.press('Enter');
      await until(async () => (await calls(o.page, 'add_excluded_app')).length === 1, 'added');
      expect((await calls(o.page, 'add_excluded_app'))[0].args).toEqual({ appName: 'slack' });
    } finally {
      await o.close();
    }
  });

  it('the statistics tab can be scrolled from the keyboard', async () => {
    const o = await openSettings();
    try {
      await o.page.setViewportSize({ width: 480, height: 220 });
      await o.page.click('.tab-btn:nth-child(5)');
      await o.page.locator('.stats-grid').waitFor();
      await tabTo(o.page, '.content');
      const before = await o.page.locator('.content').evaluate((e) => e.scrollTop);
      await o.page.keyboard.press('PageDown');
      await until(async () => (await o.page.locator('.content').evaluate((e) => e.scrollTop)) > before, 'scrolled');
    } finally {
      await o.close();
    }
  });
});

describe('less motion', () => {
  it('under prefers-reduced-motion a show and a row change jump to their end', async () => {
    const o = await openHistory();
    try {
      await o.page.emulateMedia({ reducedMotion: 'reduce' });
      await setFocus(o.page, true);
      await until(() => o.page.locator('.app.entering').count(), 'entering');
      const timing = await o.page.evaluate(() => {
        const app = getComputedStyle(document.querySelector('.app')!);
        const row = getComputedStyle(document.querySelector('.clip-item')!);
        return { show: parseFloat(app.animationDuration), row: parseFloat(row.transitionDuration) };
      });
      expect(timing.show).toBeLessThanOrEqual(0.001);
      expect(timing.row).toBe(0);
    } finally {
      await o.close();
    }
  });
});
