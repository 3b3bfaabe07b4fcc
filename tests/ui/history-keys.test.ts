// The history page's keyboard and choosing an entry, in Chromium with the fake bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, openPage, startKit, until, type FakeScript, type Kit } from './support/pages';
import { entry, historyScript, selectedText, waitStarted, withClock } from './history-kit';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

const slots = [
  { slot: '1', name: 'Sig', content: 'Best regards' },
  { slot: 'a', name: '', content: 'slot a text' },
];

async function open(extra: FakeScript = {}) {
  const o = await openPage(kit, '/', historyScript(extra));
  await waitStarted(o.page);
  return o;
}

async function blurSearch(p: Page): Promise<void> {
  await p.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

async function query(p: Page): Promise<string> {
  return p.locator('.search-input').inputValue();
}

describe('search box keys', () => {
  it('"/" moves to the search box from elsewhere and is typed inside it', async () => {
    const o = await open();
    try {
      await blurSearch(o.page);
      await o.page.keyboard.press('/');
      await until(() => o.page.evaluate(() => document.activeElement?.classList.contains('search-input')), 'focused');
      expect(await query(o.page)).toBe('');
      await o.page.keyboard.press('/');
      expect(await query(o.page)).toBe('/');
    } finally {
      await o.close();
    }
  });

  it('slot keys paste inside and outside the search box as their rules say', async () => {
    const o = await open({ answers: { get_quick_slots: slots } });
    try {
      const input = o.page.locator('.search-input');
      await until(async () => (await o.page.locator('.qs-chip').count()) === 2, 'slots shown');
      // In the search box: a slot digit pastes and is not typed; other keys are typed.
      await o.page.keyboard.type('x1a2');
      expect(await input.inputValue()).toBe('xa2');
      await o.page.keyboard.press('Shift+A');
      await o.page.keyboard.press('Control+1');
      expect((await calls(o.page, 'paste_quick_slot')).map((c) => c.args)).toEqual([{ slot: '1' }]);
      // Outside it a slot letter pastes too; with Shift, Ctrl, Alt or Meta nothing pastes.
      await blurSearch(o.page);
      await o.page.keyboard.press('a');
      await o.page.keyboard.press('Shift+A');
      await o.page.keyboard.press('Alt+a');
      await o.page.keyboard.press('Meta+1');
      await o.page.keyboard.press('1');
      expect((await calls(o.page, 'paste_quick_slot')).map((c) => c.args)).toEqual([
        { slot: '1' },
        { slot: 'a' },
        { slot: '1' },
      ]);
      // A chip click pastes its slot.
      await o.page.locator('.qs-chip').nth(1).click();
      await until(async () => (await calls(o.page, 'paste_quick_slot')).length === 4, 'chip pasted');
      expect(await o.page.locator('.qs-chip').nth(1).locator('.qs-label').textContent()).toBe('slot a text');
      expect(await o.page.locator('.qs-chip').nth(0).getAttribute('title')).toBe('Best regards');
    } finally {
      await o.close();
    }
  });
});

describe('selection keys', () => {
  it('arrows select without wrapping; Delete, Backspace and "p" act on the selection', async () => {
    const o = await open();
    try {
      await blurSearch(o.page);
      await o.page.keyboard.press('ArrowDown');
      expect(await selectedText(o.page)).toBe('pinned note');
      await o.page.keyboard.press('ArrowUp');
      expect(await selectedText(o.page)).toBe('pinned note');
      await o.page.keyboard.press('ArrowDown');
      expect(await selectedText(o.page)).toBe('https://example.com/page');
      const reads = (await calls(o.page, 'get_history')).length;
      await o.page.keyboard.press('p');
      await until(async () => (await calls(o.page, 'pin_item')).length === 1, 'pinned');
      expect((await calls(o.page, 'pin_item'))[0].args).toEqual({ id: 8 });
      await until(async () => (await calls(o.page, 'get_history')).length > reads, 're-read after pin');
      await o.page.keyboard.press('Delete');
      await until(async () => (await calls(o.page, 'delete_item')).length === 1, 'deleted');
      expect((await calls(o.page, 'delete_item'))[0].args).toEqual({ id: 8 });
      await until(async () => (await selectedText(o.page)) === null, 'selection dropped');
      // ArrowUp with nothing selected takes the last entry.
      await o.page.keyboard.press('ArrowUp');
      expect(await selectedText(o.page)).toBe('someone@example.org');
      await o.page.keyboard.press('ArrowDown');
      expect(await selectedText(o.page)).toBe('someone@example.org');
      await o.page.keyboard.press('Backspace');
      await until(async () => (await calls(o.page, 'delete_item')).length === 2, 'deleted by Backspace');
      expect((await calls(o.page, 'delete_item'))[1].args).toEqual({ id: 4 });
    } finally {
      await o.close();
    }
  });

  it('Delete and "p" edit the search while it has the focus; Escape hides the window', async () => {
    const o = await open();
    try {
      await o.page.keyboard.type('pq');
      await o.page.keyboard.press('ArrowDown');
      await o.page.keyboard.press('Backspace');
      expect(await o.page.locator('.search-input').inputValue()).toBe('p');
      expect(await calls(o.page, 'delete_item')).toEqual([]);
      expect(await calls(o.page, 'pin_item')).toEqual([]);
      await o.page.keyboard.press('Escape');
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'hidden');
    } finally {
      await o.close();
    }
  });

  it('with a slot "p" the key pastes the slot instead of pinning', async () => {
    const o = await open({ answers: { get_quick_slots: [{ slot: 'p', name: 'P', content: 'pp' }] } });
    try {
      await until(async () => (await o.page.locator('.qs-chip').count()) === 1, 'slot shown');
      await blurSearch(o.page);
      await o.page.keyboard.press('ArrowDown');
      await o.page.keyboard.press('p');
      await until(async () => (await calls(o.page, 'paste_quick_slot')).length === 1, 'slot pasted');
      expect(await calls(o.page, 'pin_item')).toEqual([]);
    } finally {
      await o.close();
    }
  });
});

describe('choosing', () => {
  it('Enter with auto-paste on pastes, plays the feedback for 900 ms and never hides by itself', async () => {
    const o = await open();
    try {
      await withClock(o.page);
      await o.page.keyboard.press('Enter');
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      await o.page.keyboard.press('ArrowDown');
      await o.page.keyboard.press('ArrowDown');
      await o.page.keyboard.press('Enter');
      await until(async () => (await calls(o.page, 'paste_item')).length === 1, 'pasted');
      expect((await calls(o.page, 'paste_item'))[0].args).toEqual({ text: 'https://example.com/page' });
      const row = o.page.locator('.clip-item', { hasText: 'https://example.com/page' });
      expect(await row.getAttribute('class')).toContain('flash');
      expect(await row.locator('.copied-badge').textContent()).toBe('Copied!');
      await o.page.clock.runFor(899);
      expect(await row.locator('.copied-badge').count()).toBe(1);
      await o.page.clock.runFor(1);
      await until(async () => (await row.locator('.copied-badge').count()) === 0, 'badge gone');
      expect(await row.getAttribute('class')).not.toContain('flash');
      await o.page.clock.runFor(2000);
      expect(await calls(o.page, 'plugin:window|hide')).toEqual([]);
      // The glow takes the kind of the chosen entry.
      expect(await o.page.locator('.app').getAttribute('style')).toContain('rgba(79,142,247,0.14)');
    } finally {
      await o.close();
    }
  });

  it('with auto-paste off it only copies and hides 400 ms after the write', async () => {
    const o = await open({ files: { 'tovarine-settings.json': { settings: { autoPaste: false } } } });
    try {
      await withClock(o.page);
      await until(async () => (await o.page.locator('.auto-paste-off').count()) === 1, 'copy only');
      await o.page.keyboard.press('ArrowDown');
      await o.page.keyboard.press('Enter');
      await until(async () => (await calls(o.page, 'write_to_clipboard')).length === 1, 'written');
      expect((await calls(o.page, 'write_to_clipboard'))[0].args).toEqual({ text: 'pinned note' });
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      await o.page.clock.runFor(399);
      expect(await calls(o.page, 'plugin:window|hide')).toEqual([]);
      await o.page.clock.runFor(1);
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'hidden after 400 ms');
      // The badge still shows when the window goes.
      expect(await o.page.locator('.copied-badge').count()).toBe(1);
    } finally {
      await o.close();
    }
  });

  it('a failed copy keeps the window and still plays the feedback', async () => {
    const o = await open({
      files: { 'tovarine-settings.json': { settings: { autoPaste: false } } },
      fail: { write_to_clipboard: 'OpenClipboard failed' },
    });
    try {
      await withClock(o.page);
      await until(async () => (await o.page.locator('.auto-paste-off').count()) === 1, 'copy only');
      await o.page.locator('.clip-item').first().locator('.clip-body').click();
      await until(async () => (await calls(o.page, 'write_to_clipboard')).length === 1, 'tried');
      expect(await o.page.locator('.copied-badge').count()).toBe(1);
      await o.page.clock.runFor(1000);
      expect(await calls(o.page, 'plugin:window|hide')).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('the copy button bursts seven sparks for 650 ms and chooses the entry', async () => {
    const o = await open();
    try {
      await withClock(o.page);
      const row = o.page.locator('.clip-item').nth(1);
      await row.hover();
      await row.locator('.copy').click();
      await until(async () => (await calls(o.page, 'paste_item')).length === 1, 'pasted');
      expect(await o.page.locator('.particles-root .particle').count()).toBe(7);
      await o.page.clock.runFor(650);
      await until(async () => (await o.page.locator('.particle').count()) === 0, 'sparks gone');
    } finally {
      await o.close();
    }
  });
});

describe('long lists', () => {
  const many = Array.from({ length: 3000 }, (_, i) => entry(3000 - i, `entry number ${3000 - i}`));
  many[2999] = entry(1, `${'x'.repeat(5000)} needle at the very end`);

  it('draws only the rows in view, follows the keyboard and searches the whole text', async () => {
    const o = await open({ answers: { get_history: many } });
    try {
      await until(async () => (await o.page.locator('.clip-item').count()) > 0, 'rows drawn');
      const drawn = await o.page.locator('.clip-item').count();
      expect(drawn).toBeLessThan(60);
      expect(await o.page.locator('.count').textContent()).toBe('3000 items');
      // Walk down past the window: the selection is always drawn and inside the list's view.
      for (let i = 0; i < 40; i++) await o.page.keyboard.press('ArrowDown');
      expect(await selectedText(o.page)).toBe('entry number 2961');
      const inView = await o.page.evaluate(() => {
        const list = document.querySelector('.list')!.getBoundingClientRect();
        const row = document.querySelector('.clip-item.active')!.getBoundingClientRect();
        return row.top >= list.top && row.bottom <= list.bottom;
      });
      expect(inView).toBe(true);
      await o.page.keyboard.press('ArrowUp');
      expect(await selectedText(o.page)).toBe('entry number 2962');
      // ArrowUp with nothing selected jumps to the last entry and brings it into view.
      await o.page.locator('.search-input').fill('needle');
      await until(async () => (await o.page.locator('.clip-item').count()) === 1, 'searched the whole text');
      await o.page.locator('.search-input').fill('');
      await until(async () => (await o.page.locator('.clip-item').count()) > 1, 'list back');
      await o.page.keyboard.press('ArrowUp');
      await until(async () => (await o.page.locator('.clip-item.active').getAttribute('data-row-id')) === '1', 'last selected');
      // A row holds only the start of a long text; the preview holds it whole.
      const shown = await o.page.locator('.clip-item.active .clip-text').textContent();
      expect((shown ?? '').length).toBeLessThan(1000);
    } finally {
      await o.close();
    }
  });

  it('a resting pointer does not take the selection when the list scrolls under it', async () => {
    const o = await open({ answers: { get_history: many } });
    try {
      await until(async () => (await o.page.locator('.clip-item').count()) > 0, 'rows drawn');
      const box = (await o.page.locator('.list').boundingBox())!;
      await o.page.mouse.move(box.x + 60, box.y + 30);
      await until(async () => (await selectedText(o.page)) === 'entry number 3000', 'hover selects');
      for (let i = 0; i < 30; i++) await o.page.keyboard.press('ArrowDown');
      // Let the browser report the pointer over the rows that scrolled under it.
      await o.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100))));
      expect(await selectedText(o.page)).toBe('entry number 2970');
      // Moving the pointer onto another row selects that row again. The target is a row's
      // middle, found on the page, so the move never lands in the gap between two rows.
      const target = await o.page.evaluate(([top, bottom]) => {
        for (const row of document.querySelectorAll<HTMLElement>('.clip-item:not(.active)')) {
          const r = row.getBoundingClientRect();
          if (r.top >= top && r.bottom <= bottom) return { x: r.left + 70, y: (r.top + r.bottom) / 2, id: row.dataset.rowId };
        }
        return null;
      }, [box.y, box.y + box.height]);
      expect(target).not.toBeNull();
      await o.page.mouse.move(target!.x, target!.y);
      await until(async () => (await o.page.locator('.clip-item.active').getAttribute('data-row-id')) === target!.id, 'hover after a move');
      const underPointer = await selectedText(o.page);
      // A wheel scroll under the resting pointer selects what scrolls under it, as hover does.
      await o.page.mouse.wheel(0, 400);
      await until(async () => {
        const now = await selectedText(o.page);
        return now !== null && now !== underPointer;
      }, 'hover follows the wheel');
    } finally {
      await o.close();
    }
  });
});
