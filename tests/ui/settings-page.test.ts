// The settings page in Chromium with the fake bridge: start-up, Save and its failure
// points, the shortcut recorder, the quick slots and the MCP tab.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, emit, openPage, rootVariable, setFocus, startKit, storeFiles, until, type FakeScript, type Kit, type OpenPage } from './support/pages';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

const mcpSettings = {
  enabled: false,
  auto_start: true,
  port: 47600,
  token: 'a'.repeat(64),
  readonly_master: false,
  redact_secrets: false,
  private_mode: false,
  require_approval: { copy_to_clipboard: true, delete_clip: true, clear_history: true, paste_clip: true },
};

function baseScript(extra: FakeScript = {}): FakeScript {
  return {
    label: 'settings',
    windows: { main: false, settings: true },
    files: { 'tovarine-settings.json': { settings: { hotkey: 'Ctrl+Shift+V', maxHistory: 300, language: 'en', extraKey: 7 } } },
    ...extra,
    answers: {
      'plugin:autostart|is_enabled': true,
      get_excluded_apps: ['slack'],
      get_stats: { total_items: 3, pinned_count: 1, total_copies: 0, avg_chars: 5, oldest_item_days: 0, tagged_items: 0, type_counts: { text: 2, url: 1 }, top_tags: [], tag_counts: {}, most_used: [] },
      get_quick_slots: [{ slot: '1', name: 'Sig', content: 'Best regards' }],
      get_running_apps: ['firefox', 'slack'],
      get_backup_info: { interval_hours: 0, last_backup_at: 0 },
      get_desktop_trigger: null,
      get_version: '0.4.0',
      get_mcp_settings: mcpSettings,
      get_mcp_running: false,
      get_mcp_audit: [],
      ...(extra.answers ?? {}),
    },
  };
}

async function started(p: Page): Promise<void> {
  await until(async () => (await calls(p, 'get_mcp_audit')).length > 0, 'start-up finished');
}

async function commandNames(p: Page): Promise<string[]> {
  return (await calls(p)).map((c) => c.cmd);
}

describe('start-up', () => {
  it('reads in order and shows the version only once it is known', async () => {
    const o = await openPage(kit, '/settings', baseScript({ delays: { get_version: 3000 } }));
    try {
      await until(async () => (await calls(o.page, 'get_version')).length === 1, 'version asked');
      expect(await o.page.locator('.version').textContent()).toBe('');
      await started(o.page);
      // The root layout reads the store too; the page's own reads follow its store read.
      const all = await commandNames(o.page);
      expect(all.indexOf('plugin:store|get')).toBeLessThan(all.indexOf('plugin:autostart|is_enabled'));
      const names = all.filter((n) => !n.startsWith('plugin:event') && !n.startsWith('plugin:store'));
      expect(names).toEqual([
        'plugin:autostart|is_enabled', 'get_excluded_apps', 'get_stats',
        'get_quick_slots', 'get_running_apps', 'get_backup_info', 'get_desktop_trigger', 'get_version', 'get_mcp_settings',
        'get_mcp_running',
        'get_mcp_audit',
      ]);
      await until(async () => (await o.page.locator('.version').textContent()) === 'Tovarine v0.4.0', 'version');
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('keeps following events when the store cannot be opened', async () => {
    const o = await openPage(kit, '/settings', baseScript({ fail: { 'plugin:store|load': 'no store' } }));
    try {
      await until(async () => (await commandNames(o.page)).includes('plugin:store|load'), 'store load tried');
      expect(await commandNames(o.page)).not.toContain('get_quick_slots');
      expect(await emit(o.page, 'mcp-server-status', { port: 47600, state: 'listening' })).toBeGreaterThan(0);
      // Save does nothing without a store.
      await o.page.click('.save-btn');
      await o.page.waitForTimeout(200);
      expect(await calls(o.page, 'set_max_history')).toEqual([]);
    } finally {
      await o.close();
    }
  });
});

describe('Save', () => {
  // Each failure point: what must have been sent, what the footer says and whether the window hides.
  const cases: { name: string; fail?: Record<string, string>; sent: string[]; notSent: string[]; message: string | null; hides: boolean }[] = [
    { name: 'no failure', sent: ['plugin:store|set', 'plugin:store|save', 'plugin:autostart|enable', 'set_max_history', 'update_shortcut', 'set_quick_slot'], notSent: [], message: null, hides: true },
    { name: 'store write', fail: { 'plugin:store|set': 'disk full' }, sent: [], notSent: ['set_max_history', 'update_shortcut', 'set_quick_slot'], message: 'disk full', hides: false },
    { name: 'start entry', fail: { 'plugin:autostart|enable': 'no autostart' }, sent: ['set_max_history', 'update_shortcut', 'set_quick_slot'], notSent: [], message: null, hides: true },
    { name: 'history limit', fail: { set_max_history: 'refused' }, sent: ['plugin:store|save'], notSent: ['update_shortcut', 'set_quick_slot'], message: 'refused', hides: false },
    { name: 'refused shortcut', fail: { update_shortcut: 'Invalid shortcut: Ctrl+Shift+V' }, sent: ['set_quick_slot'], notSent: [], message: 'Invalid shortcut: Ctrl+Shift+V', hides: false },
    { name: 'one slot', fail: { set_quick_slot: 'Invalid slot: 2' }, sent: ['update_shortcut'], notSent: [], message: 'Invalid slot: 2', hides: false },
    { name: 'slot re-read', fail: {}, sent: ['set_quick_slot'], notSent: [], message: null, hides: true },
  ];

  for (const c of cases) {
    it(`with a failure at: ${c.name}`, async () => {
      const o = await openPage(kit, '/settings', baseScript());
      try {
        await started(o.page);
        await o.page.click('.tab-btn:nth-child(2)');
        await o.page.locator('.slot-row').nth(1).locator('.slot-content-input').fill('second slot');
        if (c.name === 'slot re-read') await o.page.evaluate(() => window.__tovarineFake!.fail('get_quick_slots', 'gone'));
        for (const [cmd, err] of Object.entries(c.fail ?? {})) await o.page.evaluate(([k, e]) => window.__tovarineFake!.fail(k, e), [cmd, err]);
        await o.page.click('.save-btn');
        if (c.hides) {
          await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'window hidden');
        } else {
          await until(async () => (await o.page.locator('.save-error').count()) === 1, 'error shown');
          await o.page.waitForTimeout(1000);
          expect(await calls(o.page, 'plugin:window|hide')).toEqual([]);
          expect(await o.page.locator('.save-btn').textContent()).toBe('Save');
        }
        const names = await commandNames(o.page);
        for (const n of c.sent) expect(names, n).toContain(n);
        for (const n of c.notSent) expect(names, n).not.toContain(n);
        if (c.message) expect(await o.page.locator('.save-error').textContent()).toBe(c.message);
        // Only the slot the user edited is sent.
        const slotCalls = [...(await calls(o.page, 'set_quick_slot')), ...(await calls(o.page, 'clear_quick_slot'))];
        if (names.includes('set_quick_slot')) expect(slotCalls.map((x) => x.args)).toEqual([{ slot: '2', name: 'Slot 2', content: 'second slot' }]);
      } finally {
        await o.close();
      }
    });
  }

  it('writes the whole working copy, extra keys included', async () => {
    const o = await openPage(kit, '/settings', baseScript());
    try {
      await started(o.page);
      await o.page.click('.save-btn');
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'hidden');
      const stored = (await storeFiles(o.page))['tovarine-settings.json'].settings as Record<string, unknown>;
      expect(stored.extraKey).toBe(7);
      expect(stored.maxHistory).toBe(300);
      expect(stored.launchAtStartup).toBe(true);
      expect((await calls(o.page, 'set_max_history'))[0].args).toEqual({ max: 300 });
    } finally {
      await o.close();
    }
  });
});

describe('shortcut recorder', () => {
  async function recorder(): Promise<OpenPage> {
    const o = await openPage(kit, '/settings', baseScript());
    await started(o.page);
    await o.page.click('.kbd-btn');
    await until(async () => (await o.page.locator('.kbd-badge.recording').count()) === 1, 'recording');
    return o;
  }

  // Keys Chromium presses with its own (US) layout.
  it.each([
    ['Control+Shift+KeyK', 'Ctrl+Shift+K'],
    ['Alt+F5', 'Alt+F5'],
    ['Shift+Digit1', 'Shift+!'],
    ['Control+Space', 'Ctrl+ '],
    ['Control+Shift+Alt+ArrowUp', 'Ctrl+Shift+Alt+ArrowUp'],
  ])('records %s as %s', async (keys, text) => {
    const o = await recorder();
    try {
      await o.page.keyboard.press(keys);
      await until(async () => (await o.page.locator('.kbd-btn').textContent()) === text, text);
      expect((await commandNames(o.page)).filter((n) => n.endsWith('_shortcut'))).toEqual(['pause_shortcut', 'resume_shortcut']);
    } finally {
      await o.close();
    }
  });

  // Other layouts: the web view reports the physical key (code) and the key the layout
  // gives it (key). The layout's key is recorded, and Save sends that text.
  it('names the key as the layout gives it, and Save sends that text', async () => {
    const cases = [
      { layout: 'de', code: 'KeyY', key: 'z', ctrlKey: true, text: 'Ctrl+Z' },
      { layout: 'de', code: 'KeyZ', key: 'y', ctrlKey: true, text: 'Ctrl+Y' },
      { layout: 'de', code: 'Digit1', key: '!', shiftKey: true, text: 'Shift+!' },
      { layout: 'fr', code: 'KeyQ', key: 'a', ctrlKey: true, text: 'Ctrl+A' },
      { layout: 'fr', code: 'KeyA', key: 'q', ctrlKey: true, altKey: true, text: 'Ctrl+Alt+Q' },
      { layout: 'fr', code: 'Digit1', key: '1', ctrlKey: true, shiftKey: true, text: 'Ctrl+Shift+1' },
    ];
    const o = await openPage(kit, '/settings', baseScript());
    try {
      await started(o.page);
      for (const c of cases) {
        await o.page.click('.kbd-btn');
        await until(async () => (await o.page.locator('.kbd-badge.recording').count()) === 1, 'recording');
        await o.page.evaluate((press) => {
          window.dispatchEvent(new KeyboardEvent('keydown', { ...press, bubbles: true, cancelable: true }));
        }, { code: c.code, key: c.key, ctrlKey: c.ctrlKey ?? false, shiftKey: c.shiftKey ?? false, altKey: c.altKey ?? false });
        await until(async () => (await o.page.locator('.kbd-btn').textContent()) === c.text, `${c.layout} ${c.text}`);
      }
      await o.page.click('.save-btn');
      await until(async () => (await calls(o.page, 'update_shortcut')).length === 1, 'saved');
      expect((await calls(o.page, 'update_shortcut'))[0].args).toEqual({ shortcut: 'Ctrl+Shift+1' });
    } finally {
      await o.close();
    }
  });

  it('waits on a lone key, stops on Escape and on focus loss', async () => {
    const o = await recorder();
    try {
      await o.page.keyboard.press('KeyK');
      await o.page.keyboard.press('Shift');
      expect(await o.page.locator('.kbd-badge.recording').count()).toBe(1);
      await o.page.keyboard.press('Escape');
      await until(async () => (await o.page.locator('.kbd-btn').textContent()) === 'Ctrl+Shift+V', 'unchanged');
      await o.page.click('.kbd-btn');
      await until(async () => (await o.page.locator('.kbd-badge.recording').count()) === 1, 'recording again');
      await setFocus(o.page, false);
      await until(async () => (await o.page.locator('.kbd-btn').count()) === 1, 'stopped on blur');
      expect((await calls(o.page, 'resume_shortcut')).length).toBe(2);
    } finally {
      await o.close();
    }
  });
});

// Where the desktop binds the shortcut itself (the shortcut portal), it may bind another
// trigger than asked: the row of the shortcut says which, and only then.
describe('the trigger the desktop bound', () => {
  const note = (p: Page) => p.locator('[data-testid="desktop-trigger"]');

  it('is shown under the shortcut only while it differs, and follows the program', async () => {
    const o = await openPage(kit, '/settings', baseScript({ answers: { get_desktop_trigger: 'Super+Y' } }));
    try {
      await started(o.page);
      await until(async () => (await note(o.page).count()) === 1, 'note shown');
      expect(await note(o.page).textContent()).toBe('Your desktop uses Super+Y instead');
      expect(await o.page.locator('.kbd-btn').textContent()).toBe('Ctrl+Shift+V');

      // The desktop binds what was asked after all: the program says so, the note goes.
      await o.page.evaluate(() => window.__tovarineFake!.setAnswer('get_desktop_trigger', null));
      expect(await emit(o.page, 'desktop-trigger-changed', null)).toBeGreaterThan(0);
      await until(async () => (await note(o.page).count()) === 0, 'note gone');

      // Changed later in the desktop's settings, seen at the next showing of the window.
      await o.page.evaluate(() => window.__tovarineFake!.setAnswer('get_desktop_trigger', 'Ctrl+Alt+H'));
      await setFocus(o.page, false);
      await setFocus(o.page, true);
      await until(async () => (await note(o.page).textContent()) === 'Your desktop uses Ctrl+Alt+H instead', 'note again');

      // In the page's language.
      await o.page.selectOption('[data-testid="lang-select"]', 'de');
      await until(async () => (await note(o.page).textContent()) === 'Ihr Desktop verwendet stattdessen Ctrl+Alt+H', 'German');

      // A Save whose shortcut the program refuses leaves nothing bound: the note goes.
      await o.page.evaluate(() => {
        window.__tovarineFake!.setAnswer('get_desktop_trigger', null);
        window.__tovarineFake!.fail('update_shortcut', 'The desktop\'s shortcut portal did not bind CTRL+SHIFT+v');
      });
      await o.page.click('.save-btn');
      await until(async () => (await o.page.locator('.save-error').count()) === 1, 'error shown');
      await until(async () => (await note(o.page).count()) === 0, 'note gone after the refusal');
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('is not shown when the program cannot say', async () => {
    const o = await openPage(kit, '/settings', baseScript({ fail: { get_desktop_trigger: 'Command get_desktop_trigger not found' } }));
    try {
      await started(o.page);
      expect(await note(o.page).count()).toBe(0);
      expect(await o.page.locator('.kbd-btn').textContent()).toBe('Ctrl+Shift+V');
    } finally {
      await o.close();
    }
  });
});

describe('quick slots', () => {
  it('a clear button reloads only its own slot', async () => {
    const o = await openPage(kit, '/settings', baseScript({
      answers: { get_quick_slots: [{ slot: '1', name: 'Sig', content: 'Best regards' }, { slot: 'a', name: 'A', content: 'aaa' }] },
    }));
    try {
      await started(o.page);
      await o.page.click('.tab-btn:nth-child(2)');
      const rows = o.page.locator('.slot-row');
      await rows.nth(0).locator('.slot-content-input').fill('unsaved one');
      await o.page.evaluate(() => window.__tovarineFake!.setAnswer('get_quick_slots', [{ slot: '1', name: 'Sig', content: 'Best regards' }]));
      await rows.nth(9).locator('.slot-clear-btn').click();
      await until(async () => (await rows.nth(9).locator('.slot-clear-btn').count()) === 0, 'a cleared');
      expect(await rows.nth(0).locator('.slot-content-input').inputValue()).toBe('unsaved one');
      expect((await calls(o.page, 'clear_quick_slot')).map((c) => c.args)).toEqual([{ slot: 'a' }]);
    } finally {
      await o.close();
    }
  });
});

describe('MCP tab', () => {
  it('asks for consent, keeps the token out of the page while hidden and ignores another port', async () => {
    const o = await openPage(kit, '/settings', baseScript());
    try {
      await started(o.page);
      await o.page.click('.tab-btn:nth-child(4)');
      const html = await o.page.content();
      expect(html).not.toContain('a'.repeat(64));
      await o.page.locator('.toggle').first().click();
      await until(async () => (await o.page.locator('.mcp-modal').count()) === 1, 'consent');
      await o.page.click('.mcp-modal .mini-btn');
      expect(await calls(o.page, 'set_mcp_enabled')).toEqual([]);
      // Once switched on, the program answers that its server runs, as the event says: the
      // page's own re-read after the switch must not race the event below.
      await o.page.evaluate(() => window.__tovarineFake!.setAnswer('get_mcp_running', true));
      await o.page.locator('.toggle').first().click();
      await o.page.click('.mcp-modal .accent-btn');
      await until(async () => (await calls(o.page, 'set_mcp_enabled')).length === 1, 'enabled');
      await emit(o.page, 'mcp-server-status', { port: 47600, state: 'listening' });
      await until(async () => (await o.page.locator('.mcp-status.on').count()) === 1, 'listening');
      await emit(o.page, 'mcp-server-status', { port: 47999, state: 'stopped' });
      await o.page.waitForTimeout(100);
      expect(await o.page.locator('.mcp-status.on').count()).toBe(1);
    } finally {
      await o.close();
    }
  });

  it('reads the access log at most twice per burst of events, and its memory stays flat', async () => {
    const log = Array.from({ length: 200 }, (_, i) => ({ ts: 1_800_000_000 + i, tool: 'get_clip', target: `clip ${i}`, result: 'ok', approved: null }));
    const o = await openPage(kit, '/settings', baseScript({ answers: { get_mcp_audit: log }, delays: { get_mcp_audit: 20 } }));
    try {
      await started(o.page);
      await o.page.click('.tab-btn:nth-child(4)');
      await until(async () => (await o.page.locator('.audit-row').count()) === 200, 'log shown');
      const cdp = await o.context.newCDPSession(o.page);
      const heap = async (): Promise<number> => {
        await cdp.send('HeapProfiler.collectGarbage');
        return ((await cdp.send('Runtime.getHeapUsage')) as { usedSize: number }).usedSize;
      };
      // One burst: ten thousand tool calls, each announcing its log line.
      const burst = async (): Promise<number> => {
        const before = (await calls(o.page, 'get_mcp_audit')).length;
        await o.page.evaluate(() => {
          for (let i = 0; i < 10_000; i++) window.__tovarineFake!.emit('mcp-audit-updated', null);
        });
        // Quiet again: no read under way for a while.
        let last = -1;
        await until(async () => {
          const now = (await calls(o.page, 'get_mcp_audit')).length;
          const settled = now === last;
          last = now;
          if (!settled) await o.page.waitForTimeout(150);
          return settled;
        }, 'reads settled');
        return last - before;
      };
      expect(await burst()).toBeLessThanOrEqual(2);
      const first = await heap();
      for (let round = 0; round < 9; round++) expect(await burst()).toBeLessThanOrEqual(2);
      const grown = (await heap()) - first;
      expect(grown).toBeLessThan(1_000_000);
      expect(await o.page.locator('.audit-row').count()).toBe(200);
    } finally {
      await o.close();
    }
  });

  it('shows a failed copy as an error and re-reads a switch whose command fails', async () => {
    const o = await openPage(kit, '/settings', baseScript({ fail: { write_to_clipboard: 'clipboard busy', set_mcp_readonly: 'nope' } }));
    try {
      await started(o.page);
      await o.page.click('.tab-btn:nth-child(4)');
      await o.page.click('.copy-config-btn');
      await until(async () => (await o.page.locator('.copy-config-btn').textContent())?.trim() === 'clipboard busy', 'copy error');
      const before = (await calls(o.page, 'get_mcp_settings')).length;
      await o.page.getByLabel('Read-only mode').click();
      await until(async () => (await calls(o.page, 'get_mcp_settings')).length === before + 1, 're-read');
      expect(await o.page.getByLabel('Read-only mode').getAttribute('class')).not.toContain('on');
    } finally {
      await o.close();
    }
  });
});

describe('statistics', () => {
  it('are read each time their tab is shown', async () => {
    const o = await openPage(kit, '/settings', baseScript());
    try {
      await started(o.page);
      await o.page.click('.tab-btn:nth-child(5)');
      await until(async () => (await calls(o.page, 'get_stats')).length === 2, 'second read');
      expect(await o.page.locator('.type-row').first().textContent()).toContain('2 (67%)');
      await o.page.click('.tab-btn:nth-child(1)');
      await o.page.click('.tab-btn:nth-child(5)');
      await until(async () => (await calls(o.page, 'get_stats')).length === 3, 'third read');
    } finally {
      await o.close();
    }
  });
});

describe('general and history tabs', () => {
  it('previews the scheme and colour theme on the root at once, without saving', async () => {
    const o = await openPage(kit, '/settings', baseScript());
    try {
      await started(o.page);
      const accentBefore = await rootVariable(o.page, '--color-accent');
      await o.page.locator('.color-theme-btn').nth(1).click();
      await until(async () => (await rootVariable(o.page, '--color-accent')) !== accentBefore, 'accent changed');
      await o.page.locator('.theme-btn').nth(1).click();
      await until(() => o.page.evaluate(() => document.documentElement.classList.contains('light')), 'light scheme');
      expect(await calls(o.page, 'plugin:store|set')).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('adds a suggestion picked with the mouse before the list closes', async () => {
    const o = await openPage(kit, '/settings', baseScript());
    try {
      await started(o.page);
      await o.page.click('.tab-btn:nth-child(3)');
      await o.page.click('.app-search-input');
      await until(async () => (await o.page.locator('.app-option').count()) === 1, 'suggestions');
      expect(await o.page.locator('.app-option').textContent()).toBe('firefox');
      await o.page.click('.app-option');
      await until(async () => (await calls(o.page, 'add_excluded_app')).length === 1, 'added');
      expect((await calls(o.page, 'add_excluded_app'))[0].args).toEqual({ appName: 'firefox' });
      await until(async () => (await o.page.locator('.excluded-name').allTextContents()).join(',') === 'slack,firefox', 'listed');
      await o.page.fill('.app-search-input', '  Chrome  ');
      await o.page.keyboard.press('Enter');
      await until(async () => (await calls(o.page, 'add_excluded_app')).length === 2, 'typed name added');
      expect((await calls(o.page, 'add_excluded_app'))[1].args).toEqual({ appName: 'chrome' });
    } finally {
      await o.close();
    }
  });

  it('shows a failed export as an error that a later success replaces', async () => {
    const o = await openPage(kit, '/settings', baseScript({ fail: { export_history: 'unknown path' } }));
    try {
      await started(o.page);
      await o.page.click('.tab-btn:nth-child(3)');
      await o.page.click('text=CSV');
      await until(async () => (await o.page.locator('.export-msg.error').textContent()) === 'Error: unknown path', 'error');
      await o.page.evaluate(() => {
        window.__tovarineFake!.unfail('export_history');
        window.__tovarineFake!.setAnswer('export_history', '/home/u/Downloads/tovarine_export_5.txt');
      });
      await o.page.click('text=CSV');
      await until(async () => (await o.page.locator('.export-msg').textContent()) === 'Exported to tovarine_export_5.txt', 'success');
      expect(await o.page.locator('.export-msg.error').count()).toBe(0);
    } finally {
      await o.close();
    }
  });
});

describe('a port another program holds', () => {
  const taken = 'port 47601 could not be used: Address already in use';
  const cases: { name: string; enabledBefore: boolean; act: (p: Page) => Promise<void> }[] = [
    {
      name: 'a changed port',
      enabledBefore: true,
      act: async (p) => {
        await p.locator('.mcp-port').fill('47601');
        await p.locator('.mcp-port').dispatchEvent('change');
        await until(async () => (await calls(p, 'set_mcp_port')).length === 1, 'port sent');
      },
    },
  ];
  for (const c of cases) {
    it(`keeps the window with the reason after ${c.name}`, async () => {
      const o = await openPage(kit, '/settings', baseScript({ answers: { get_mcp_settings: { ...mcpSettings, enabled: c.enabledBefore } } }));
      try {
        await started(o.page);
        await o.page.evaluate((e) => window.__tovarineFake!.fail('set_mcp_port', e), taken);
        await o.page.click('.tab-btn:nth-child(4)');
        await c.act(o.page);
        await until(async () => ((await o.page.textContent('body')) ?? '').includes(taken), 'reason shown in the tab');
        await o.page.click('.save-btn');
        await until(async () => (await o.page.locator('.save-error').count()) === 1, 'error shown');
        expect(await o.page.locator('.save-error').textContent()).toBe(taken);
        await o.page.waitForTimeout(1000);
        expect(await calls(o.page, 'plugin:window|hide')).toEqual([]);
      } finally {
        await o.close();
      }
    });
  }
});
