// The history page as a user meets it on each show, in Chromium with the fake bridge: the
// list opens at the newest entries, the preview goes with the pointer and the hide, the
// tag box takes the keyboard, the footer's texts, and "Clear history" asks first.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { calls, openPage, setFocus, startKit, until, type FakeScript, type Kit } from './support/pages';
import { entry, historyScript, waitStarted, withClock } from './history-kit';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

async function open(extra: FakeScript = {}) {
  const o = await openPage(kit, '/', historyScript(extra));
  await waitStarted(o.page);
  return o;
}

const longHistory = Array.from({ length: 200 }, (_, i) => entry(200 - i, `entry number ${200 - i}`));

function listScrollTop(o: Awaited<ReturnType<typeof open>>): Promise<number> {
  return o.page.locator('.list').evaluate((el) => el.scrollTop);
}

describe('a show', () => {
  it('opens the list at the newest entries, by a show and by clearing the query', async () => {
    const o = await open({ answers: { get_history: longHistory } });
    try {
      const list = o.page.locator('.list');
      await until(async () => (await o.page.locator('.clip-item').count()) > 0, 'rows');
      await list.evaluate((el) => (el.scrollTop = 3000));
      await until(async () => (await listScrollTop(o)) > 2000, 'scrolled down');
      // Hidden with the query empty, then shown again: at the top.
      await setFocus(o.page, false);
      await setFocus(o.page, true);
      await until(async () => (await listScrollTop(o)) === 0, 'at the top after a show');
      await until(async () => (await o.page.locator('.clip-item').first().textContent())?.includes('entry number 200'), 'newest row');

      // A query narrows and the user scrolls; the clear button brings the top back.
      await o.page.locator('.search-input').fill('entry');
      await list.evaluate((el) => (el.scrollTop = 2000));
      await until(async () => (await listScrollTop(o)) > 1000, 'scrolled in the results');
      await o.page.locator('.clear-query').click();
      await until(async () => (await listScrollTop(o)) === 0, 'at the top after clearing');
    } finally {
      await o.close();
    }
  });

  it('takes the preview away with the hide and when the pointer leaves the window', async () => {
    const o = await open();
    try {
      const row = o.page.locator('.clip-item').nth(2);
      await row.hover();
      await until(async () => (await o.page.locator('.clip-tooltip').count()) === 1, 'preview');
      await setFocus(o.page, false);
      await until(async () => (await o.page.locator('.clip-tooltip').count()) === 0, 'gone with the hide');
      await setFocus(o.page, true);
      await o.page.waitForTimeout(200);
      expect(await o.page.locator('.clip-tooltip').count()).toBe(0);
      // The same row shows its preview again when the pointer comes back to it.
      await o.page.mouse.move(5, 5);
      await row.hover();
      await until(async () => (await o.page.locator('.clip-tooltip').count()) === 1, 'preview again');

      // The pointer leaves the window straight from a row: no row reports a leave.
      await o.page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent('mouseleave')));
      await until(async () => (await o.page.locator('.clip-tooltip').count()) === 0, 'gone with the pointer');
    } finally {
      await o.close();
    }
  });
});

describe('the tag box', () => {
  it('takes the keyboard when it opens: typing and Enter save the tag and choose nothing', async () => {
    const o = await open();
    try {
      const row = o.page.locator('.clip-item', { hasText: 'hello world' });
      await row.hover();
      await row.locator('.tag-btn').click();
      await until(async () => o.page.evaluate(() => document.activeElement?.classList.contains('tag-input') ?? false), 'focused');
      // The keys go through the keyboard, not into a chosen element.
      await o.page.keyboard.type('later');
      await o.page.keyboard.press('Enter');
      await until(async () => (await calls(o.page, 'add_tag')).length === 1, 'tag added');
      expect((await calls(o.page, 'add_tag'))[0].args).toEqual({ id: 7, tag: 'later' });
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      expect(await o.page.locator('.search-input').inputValue()).toBe('');
    } finally {
      await o.close();
    }
  });
});

describe('footer', () => {
  it.each([
    [[entry(1, 'only')], '1 item'],
    [[entry(2, 'a'), entry(1, 'b')], '2 items'],
    [[], '0 items'],
  ])('counts %j as "%s"', async (history, expected) => {
    const o = await open({ answers: { get_history: history } });
    try {
      await until(async () => (await o.page.locator('.count').textContent()) === expected, expected);
    } finally {
      await o.close();
    }
  });

  it('keeps the two spaces before "+N more" in a file list row', async () => {
    const o = await open({ answers: { get_history: [entry(1, '[Files]\n/a/one.txt\n/b/two.txt\n/c/three.txt')] } });
    try {
      const summary = o.page.locator('.files-text');
      await until(async () => (await summary.count()) === 1, 'row');
      // What is drawn: the rendered text keeps both spaces, on one line.
      expect(await summary.evaluate((el) => (el as HTMLElement).innerText)).toBe('one.txt  +2 more');
      expect(await summary.evaluate((el) => getComputedStyle(el).whiteSpace)).toBe('pre');
    } finally {
      await o.close();
    }
  });
});

describe('clear history', () => {
  const history = [entry(9, 'kept', { pinned: true }), entry(8, 'one'), entry(7, 'two'), entry(6, 'three')];

  it('asks "Clear N entries?" first and clears at a second click within 4 seconds', async () => {
    const o = await open({ answers: { get_history: history } });
    try {
      await withClock(o.page);
      const button = o.page.locator('.clear-btn');
      await until(async () => (await button.textContent())?.trim() === 'Clear history', 'label');
      await button.click();
      await until(async () => (await button.textContent())?.trim() === 'Clear 3 entries?', 'question');
      expect(await calls(o.page, 'clear_history')).toEqual([]);
      await o.page.clock.runFor(3900);
      await button.click();
      await until(async () => (await calls(o.page, 'clear_history')).length === 1, 'cleared');
      await until(async () => (await button.textContent())?.trim() === 'Clear history', 'label back');
    } finally {
      await o.close();
    }
  });

  it('puts the button back after 4 seconds, at a click elsewhere, a key or a hide', async () => {
    const o = await open({ answers: { get_history: history } });
    try {
      await withClock(o.page);
      const button = o.page.locator('.clear-btn');
      const label = async () => (await button.textContent())?.trim();
      const undoers: [string, () => Promise<unknown>][] = [
        ['4 seconds', () => o.page.clock.runFor(4000)],
        ['a click elsewhere', () => o.page.locator('.count').click()],
        ['a key', () => o.page.keyboard.press('ArrowDown')],
        ['a hide', () => o.page.evaluate(() => window.dispatchEvent(new Event('blur')))],
      ];
      for (const [what, undo] of undoers) {
        await button.click();
        await until(async () => (await label()) === 'Clear 3 entries?', `question before ${what}`);
        await undo();
        await until(async () => (await label()) === 'Clear history', `back after ${what}`);
        // The next click asks again instead of clearing.
      }
      await button.click();
      await until(async () => (await label()) === 'Clear 3 entries?', 'asks again');
      expect(await calls(o.page, 'clear_history')).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('asks in the page language', async () => {
    const o = await open({
      answers: { get_history: history },
      files: { 'tovarine-settings.json': { settings: { language: 'de' } } },
    });
    try {
      const button = o.page.locator('.clear-btn');
      await until(async () => (await button.textContent())?.trim() === 'Verlauf leeren', 'German label');
      await button.click();
      await until(async () => (await button.textContent())?.trim() === '3 Einträge löschen?', 'German question');
    } finally {
      await o.close();
    }
  });
});
