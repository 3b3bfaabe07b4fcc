// The history page's start-up, its re-reads and the focus rules, in Chromium with the fake bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { calls, emit, openPage, rootVariable, setFocus, startKit, subscriptions, until, type Kit } from './support/pages';
import { commandNames, historyScript, rowTexts, sampleHistory, waitStarted } from './history-kit';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

const storedSettings = {
  settings: { hotkey: 'Ctrl+Alt+H', maxHistory: 500, autoPaste: false, theme: 'light', language: 'de', colorTheme: 'ocean' },
};

describe('start-up', () => {
  it('sends its commands in order and subscribes everything', async () => {
    const o = await openPage(kit, '/', historyScript({ files: { 'tovarine-settings.json': storedSettings } }));
    try {
      await waitStarted(o.page);
      // The root layout reads the store too, side by side with the page.
      const names = await commandNames(o.page);
      const firstCommand = names.indexOf('set_max_history');
      expect(names.slice(0, firstCommand).sort()).toEqual([
        'plugin:store|get',
        'plugin:store|get',
        'plugin:store|load',
        'plugin:store|load',
      ]);
      expect(names.slice(firstCommand)).toEqual([
        'set_max_history',
        'update_shortcut',
        'get_history',
        'get_quick_slots',
        'get_mcp_running',
        'get_mcp_hidden_ids',
      ]);
      expect((await calls(o.page, 'set_max_history'))[0].args).toEqual({ max: 500 });
      expect((await calls(o.page, 'update_shortcut'))[0].args).toEqual({ shortcut: 'Ctrl+Alt+H' });
      expect((await subscriptions(o.page)).map((s) => s.event)).toEqual([
        'clip-updated',
        'mcp-server-status',
        'mcp-approval-request',
        'focus-changed',
      ]);
      await until(async () => (await o.page.locator('.clip-item').count()) === sampleHistory.length, 'rows drawn');
      // The stored language, scheme and copy-only mode are applied.
      expect(await o.page.locator('.auto-paste-off').count()).toBe(1);
      expect(await o.page.evaluate(() => document.documentElement.classList.contains('light'))).toBe(true);
      expect(await o.page.evaluate(() => document.documentElement.lang)).toBe('de');
      expect(await rootVariable(o.page, '--color-accent')).toBe('#0ea5e9');
      expect(await o.page.evaluate(() => document.activeElement?.classList.contains('search-input'))).toBe(true);
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('sends neither limit nor shortcut with no stored settings, and the default shortcut is not sent', async () => {
    const o = await openPage(kit, '/', historyScript());
    try {
      await waitStarted(o.page);
      const names = await commandNames(o.page);
      expect(names).not.toContain('set_max_history');
      expect(names).not.toContain('update_shortcut');
      expect(await o.page.evaluate(() => document.documentElement.classList.contains('light'))).toBe(false);
      expect(await rootVariable(o.page, '--color-accent')).toBe('#7c6ff7');
      expect(await rootVariable(o.page, '--color-text-muted')).toBe('rgba(232,232,239,0.45)');
    } finally {
      await o.close();
    }
    const d = await openPage(
      kit,
      '/',
      historyScript({ files: { 'tovarine-settings.json': { settings: { hotkey: 'Ctrl+Shift+V' } } } }),
    );
    try {
      await waitStarted(d.page);
      expect((await calls(d.page, 'set_max_history'))[0].args).toEqual({ max: 200 });
      expect(await commandNames(d.page)).not.toContain('update_shortcut');
    } finally {
      await d.close();
    }
  });

  it('a refused history limit skips the rest of the settings but not the start-up', async () => {
    const o = await openPage(
      kit,
      '/',
      historyScript({ files: { 'tovarine-settings.json': storedSettings }, fail: { set_max_history: 'bad max' } }),
    );
    try {
      await waitStarted(o.page);
      const names = await commandNames(o.page);
      expect(names).not.toContain('update_shortcut');
      expect(names).toContain('get_history');
      // autoPaste was applied before the refusal, the colour theme was not.
      expect(await o.page.locator('.auto-paste-off').count()).toBe(1);
      expect(await rootVariable(o.page, '--color-accent')).not.toBe('#0ea5e9');
    } finally {
      await o.close();
    }
  });

  it('a failed history read still subscribes the events and the focus', async () => {
    const o = await openPage(kit, '/', historyScript({ fail: { get_history: 'boom', get_quick_slots: 'x', get_mcp_running: 'y', get_mcp_hidden_ids: 'z' } }));
    try {
      await waitStarted(o.page);
      expect((await subscriptions(o.page)).filter((s) => s.active).length).toBe(4);
      expect(await o.page.locator('.empty').textContent()).toContain('Nothing copied yet');
      // Once the program answers again, the event fills the list.
      await o.page.evaluate(() => window.__tovarineFake!.unfail('get_history'));
      expect(await emit(o.page, 'clip-updated', null)).toBe(1);
      await until(async () => (await o.page.locator('.clip-item').count()) === sampleHistory.length, 'rows after event');
      // And the page hides when it loses the focus.
      await setFocus(o.page, false);
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'hidden on blur');
    } finally {
      await o.close();
    }
  });

  it('a store that cannot be opened leaves the defaults and goes on', async () => {
    const o = await openPage(kit, '/', historyScript({ fail: { 'plugin:store|load': 'no store' } }));
    try {
      await waitStarted(o.page);
      expect(await commandNames(o.page)).toContain('get_history');
      expect(await o.page.locator('.auto-paste-off').count()).toBe(0);
      expect(await o.page.locator('.count').textContent()).toBe(`${sampleHistory.length} items`);
    } finally {
      await o.close();
    }
  });
});

describe('focus', () => {
  it('gaining the focus clears the query and re-reads everything', async () => {
    const o = await openPage(kit, '/', historyScript());
    try {
      await waitStarted(o.page);
      await o.page.locator('.search-input').fill('hello');
      await until(async () => (await rowTexts(o.page)).length === 1, 'filtered');
      const before = (await calls(o.page)).length;
      await o.page.evaluate(() => window.__tovarineFake!.setAnswer('get_history', [{ id: 20, text: 'fresh entry', pinned: false, created_at: 0, tags: [] }]));
      await o.page.evaluate(() => {
        window.__tovarineFake!.files['tovarine-settings.json'] = { settings: { autoPaste: false, language: 'fr' } };
      });
      // The entrance class lasts only a moment: watch for it from before the focus event.
      await o.page.evaluate(() => {
        const app = document.querySelector('.app')!;
        const seen = window as unknown as { __sawEntering: boolean };
        seen.__sawEntering = false;
        new MutationObserver(() => {
          if (app.classList.contains('entering')) seen.__sawEntering = true;
        }).observe(app, { attributes: true, attributeFilter: ['class'] });
      });
      await setFocus(o.page, true);
      await until(async () => (await rowTexts(o.page)).join('|') === 'fresh entry', 're-read list');
      expect(await o.page.locator('.search-input').inputValue()).toBe('');
      const after = (await calls(o.page)).slice(before).map((c) => c.cmd);
      for (const cmd of ['get_history', 'plugin:store|load', 'get_quick_slots', 'get_mcp_running', 'get_mcp_hidden_ids']) {
        expect(after).toContain(cmd);
      }
      expect(after).not.toContain('set_max_history');
      await until(async () => (await o.page.locator('.auto-paste-off').count()) === 1, 'copy only after focus');
      expect(await o.page.evaluate(() => (window as unknown as { __sawEntering: boolean }).__sawEntering)).toBe(true);
    } finally {
      await o.close();
    }
  });

  it('losing the focus hides the window unless the settings window is visible', async () => {
    const o = await openPage(kit, '/', historyScript({ windows: { main: true, settings: true } }));
    try {
      await waitStarted(o.page);
      await setFocus(o.page, false);
      await until(async () => (await calls(o.page, 'plugin:window|is_visible')).length === 1, 'visibility asked');
      expect((await calls(o.page, 'plugin:window|is_visible'))[0].args).toEqual({ label: 'settings' });
      // Give a wrongly sent hide the time to show up.
      await o.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      expect(await calls(o.page, 'plugin:window|hide')).toEqual([]);

      await o.page.evaluate(() => {
        window.__tovarineFake!.script.windows = { main: true, settings: false };
      });
      await setFocus(o.page, false);
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'hidden');
      expect((await calls(o.page, 'plugin:window|hide'))[0].args).toEqual({ label: 'main' });

      // No settings window at all, or a failed question, counts as not visible.
      await o.page.evaluate(() => {
        window.__tovarineFake!.script.windows = { main: true };
        window.__tovarineFake!.fail('plugin:window|is_visible', 'gone');
      });
      await setFocus(o.page, false);
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 2, 'hidden again');
    } finally {
      await o.close();
    }
  });
});

describe('events', () => {
  it('the eye buttons follow the server status', async () => {
    const o = await openPage(kit, '/', historyScript({ answers: { get_mcp_hidden_ids: [7] } }));
    try {
      await waitStarted(o.page);
      expect(await o.page.locator('.mcp-hide').count()).toBe(0);
      await emit(o.page, 'mcp-server-status', { port: 47600, state: 'listening' });
      await until(async () => (await o.page.locator('.mcp-hide').count()) === sampleHistory.length, 'eyes shown');
      const row7 = o.page.locator('.clip-item', { hasText: 'hello world' });
      await expect(row7.locator('.mcp-hide').getAttribute('class')).resolves.toContain('active-hide');
      expect(await row7.locator('.mcp-hide').getAttribute('aria-label')).toBe('Show to MCP');
      for (const payload of [{ port: 1, state: 'stopped' }, { port: 1, state: 'listening' }, { port: 1, state: 'error' }, null, {}]) {
        await emit(o.page, 'mcp-server-status', payload);
        const expected = payload !== null && (payload as { state?: string }).state === 'listening' ? sampleHistory.length : 0;
        await until(async () => (await o.page.locator('.mcp-hide').count()) === expected, `eyes for ${JSON.stringify(payload)}`);
      }
    } finally {
      await o.close();
    }
  });

  it('hiding an entry from MCP flips its button and tells the program', async () => {
    const o = await openPage(kit, '/', historyScript({ answers: { get_mcp_running: true } }));
    try {
      await waitStarted(o.page);
      const row = o.page.locator('.clip-item', { hasText: 'hello world' });
      await row.hover();
      await row.locator('.mcp-hide').click();
      await until(async () => ((await row.locator('.mcp-hide').getAttribute('class')) ?? '').includes('active-hide'), 'hidden');
      expect(await row.locator('.mcp-hide').getAttribute('title')).toBe('Show to MCP');
      await row.locator('.mcp-hide').click();
      await until(async () => !((await row.locator('.mcp-hide').getAttribute('class')) ?? '').includes('active-hide'), 'shown');
      expect((await calls(o.page, 'set_mcp_hidden')).map((c) => c.args)).toEqual([
        { id: 7, hidden: true },
        { id: 7, hidden: false },
      ]);
    } finally {
      await o.close();
    }
  });
});
