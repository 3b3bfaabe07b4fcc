// Each page's styles reach only that page, the settings page's layout details (read as
// computed styles) and its message lines, in Chromium with the fake bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, openPage, startKit, until, type Kit } from './support/pages';
import { historyScript, waitStarted } from './history-kit';
import { quietSettingsScript } from './settings-kit';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

type StyleRow = [selector: string, property: string, expected: string];

async function computed(p: Page, selector: string, property: string): Promise<string> {
  return p.locator(selector).first().evaluate((el, prop) => getComputedStyle(el).getPropertyValue(prop), property);
}

async function expectStyles(p: Page, table: StyleRow[]): Promise<void> {
  const actual: StyleRow[] = [];
  for (const [selector, property] of table) actual.push([selector, property, await computed(p, selector, property)]);
  expect(actual).toEqual(table);
}

const settingsScript = quietSettingsScript();

async function openSettings() {
  const o = await openPage(kit, '/settings', settingsScript);
  await until(async () => (await calls(o.page, 'get_mcp_audit')).length > 0, 'start-up finished');
  return o;
}

describe('styles of each page', () => {
  it('the history page keeps its own title bar and footer (the settings sheet is loaded too)', async () => {
    const o = await openPage(kit, '/', historyScript());
    try {
      await waitStarted(o.page);
      await expectStyles(o.page, [
        ['.titlebar', 'padding', '12px 14px 0px'],
        ['.titlebar-title', 'font-weight', '700'],
        ['.titlebar-title', 'letter-spacing', '1.2px'],
        ['.titlebar-title', 'color', 'rgba(0, 0, 0, 0)'],
        ['.titlebar-title', 'background-clip', 'text'],
        ['.footer', 'padding', '8px 14px'],
        ['.app', 'display', 'flex'],
        ['.app', 'border-radius', '14px'],
      ]);
    } finally {
      await o.close();
    }
  });

  it('the settings page has its title bar, footer and Colour Theme row as laid out', async () => {
    const o = await openSettings();
    try {
      const themeRow = '.row:has(.color-theme-row)';
      await expectStyles(o.page, [
        ['.titlebar', 'padding', '12px 14px 10px'],
        ['.titlebar-title', 'font-weight', '600'],
        ['.titlebar-title', 'letter-spacing', '0.96px'],
        ['.footer', 'padding', '10px 20px'],
        [themeRow, 'flex-direction', 'column'],
        [themeRow, 'align-items', 'flex-start'],
        [themeRow, 'gap', '8px'],
        ['.color-theme-row', 'gap', '6px'],
        ['.color-theme-row', 'flex-wrap', 'wrap'],
      ]);
    } finally {
      await o.close();
    }
  });
});

describe('settings page details', () => {
  it('opens each tab at its top', async () => {
    const o = await openSettings();
    try {
      const content = o.page.locator('.content');
      const scrolled = () => content.evaluate((el) => el.scrollTop);
      await o.page.click('.tab-btn:nth-child(2)');
      await until(async () => (await o.page.locator('.slot-row').count()) === 35, 'slots');
      await content.evaluate((el) => (el.scrollTop = 600));
      await until(async () => (await scrolled()) > 300, 'scrolled');
      for (const tab of [3, 1, 4, 5, 2]) {
        await o.page.click(`.tab-btn:nth-child(${tab})`);
        await until(async () => (await scrolled()) === 0, `tab ${tab} at its top`);
        await content.evaluate((el) => (el.scrollTop = el.scrollHeight));
      }
    } finally {
      await o.close();
    }
  });

  it('draws the drop-downs in the colours of the scheme, dark and light', async () => {
    const o = await openSettings();
    try {
      // A colour variable of the page's root as the browser resolves it.
      const resolved = (name: string) =>
        o.page.evaluate((variable) => {
          const probe = document.createElement('div');
          probe.style.color = `var(${variable})`;
          document.body.append(probe);
          const colour = getComputedStyle(probe).color;
          probe.remove();
          return colour;
        }, name);
      const expectSchemeColours = async (select: string, scheme: string) => {
        const surface = await resolved('--color-surface-2');
        const text = await resolved('--color-text');
        await expectStyles(o.page, [
          [select, 'appearance', 'none'],
          [select, 'background-color', surface],
          [select, 'color', text],
          [`${select} option`, 'background-color', surface],
          [`${select} option`, 'color', text],
          [':root', 'color-scheme', scheme],
        ]);
      };
      const language = '[data-testid=lang-select]';
      await until(async () => (await o.page.locator(language).count()) === 1, 'language menu');
      await expectSchemeColours(language, 'dark');
      expect(await resolved('--color-text')).not.toBe(await resolved('--color-surface-2'));

      await o.page.click('.theme-btn:nth-child(2)');
      await until(async () => o.page.evaluate(() => document.documentElement.classList.contains('light')), 'light scheme');
      await expectSchemeColours(language, 'light');
      await o.page.click('.tab-btn:nth-child(3)');
      await until(async () => (await o.page.locator('.backup-select').count()) === 1, 'backup interval menu');
      await expectSchemeColours('.backup-select', 'light');
    } finally {
      await o.close();
    }
  });

  it('draws the whole port number, with no spinner over it', async () => {
    const o = await openSettings();
    try {
      await o.page.click('.tab-btn:nth-child(4)');
      const port = o.page.locator('.mcp-port');
      await until(async () => (await port.count()) === 1, 'port field');
      await port.fill('65535');
      // Drawn as a plain text field: the number input's arrows are not drawn at all.
      expect(await port.evaluate((el) => getComputedStyle(el).appearance)).toBe('textfield');
      expect(await port.inputValue()).toBe('65535');
    } finally {
      await o.close();
    }
  });
});

describe('message lines', () => {
  it('a later export error outlives an earlier success across a tab switch', async () => {
    const o = await openSettings();
    try {
      await o.page.clock.install();
      await o.page.evaluate(() => window.__tovarineFake!.setAnswer('export_history', '/home/u/Downloads/tovarine_export_1.json'));
      const message = o.page.locator('.export-msg');
      await o.page.click('.tab-btn:nth-child(3)');
      await o.page.click('text=JSON');
      await until(async () => (await message.textContent()) === 'Exported to tovarine_export_1.json', 'success');
      await o.page.click('.tab-btn:nth-child(1)');
      await o.page.click('.tab-btn:nth-child(3)');
      await o.page.evaluate(() => window.__tovarineFake!.fail('export_history', 'disk full'));
      await o.page.click('text=CSV');
      await until(async () => (await message.textContent()) === 'Error: disk full', 'error');
      // Well past the success's 3 seconds: the error stands until it is replaced.
      await o.page.clock.runFor(10_000);
      expect(await message.textContent()).toBe('Error: disk full');
    } finally {
      await o.close();
    }
  });

  it("a failed switch-on keeps its text in the copy button past Copy's timer", async () => {
    const o = await openSettings();
    try {
      await o.page.clock.install();
      await o.page.evaluate(() => window.__tovarineFake!.fail('set_mcp_enabled', 'Could not bind 127.0.0.1:47600'));
      await o.page.click('.tab-btn:nth-child(4)');
      const copy = o.page.locator('.copy-config-btn');
      await copy.click();
      await until(async () => (await copy.textContent())?.trim() === 'Copied!', 'copied');
      await o.page.locator('.toggle').first().click();
      await o.page.click('.mcp-modal .accent-btn');
      await until(async () => (await copy.textContent())?.trim() === 'Could not bind 127.0.0.1:47600', 'error');
      await o.page.clock.runFor(5000);
      expect((await copy.textContent())?.trim()).toBe('Could not bind 127.0.0.1:47600');
      // The next copy replaces it.
      await copy.click();
      await until(async () => (await copy.textContent())?.trim() === 'Copied!', 'copied again');
    } finally {
      await o.close();
    }
  });
});
