// The MCP approval dialog of the history page, in Chromium with the fake bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, emit, openPage, setFocus, startKit, until, type Kit } from './support/pages';
import { CLOCK_PAUSED_AT_SECS, historyScript, selectedText, waitStarted, withClock } from './history-kit';

let kit: Kit;
beforeAll(async () => {
  kit = await startKit();
});
afterAll(async () => {
  await kit?.close();
});

const request = { id: 'apr-1', tool: 'paste_clip', detail: 'the first forty characters' };

async function open(extra = {}) {
  const o = await openPage(kit, '/', historyScript({ answers: { get_quick_slots: [{ slot: '1', name: 'S', content: 'c' }] }, ...extra }));
  await waitStarted(o.page);
  await until(async () => (await o.page.locator('.qs-chip').count()) === 1, 'slot shown');
  return o;
}

function dialog(p: Page) {
  return p.locator('.approval-backdrop');
}

// The style class of the focused element that names it (the others are the styles' own).
async function focusedClass(p: Page): Promise<string> {
  return p.evaluate(() => {
    const names = [...(document.activeElement?.classList ?? [])];
    return names.filter((n) => !n.startsWith('svelte-')).join(' ');
  });
}

describe('approval dialog', () => {
  it('shows a request and sends the answer of either button', async () => {
    const o = await open();
    try {
      await emit(o.page, 'mcp-approval-request', request);
      await until(async () => (await dialog(o.page).count()) === 1, 'dialog shown');
      expect(await o.page.locator('.approval-modal h3').textContent()).toBe('MCP wants to run');
      expect(await o.page.locator('.approval-tool').textContent()).toBe('paste_clip');
      expect(await o.page.locator('.approval-detail').textContent()).toBe('the first forty characters');
      const buttons = (await o.page.locator('.approval-actions button').allTextContents()).map((t) => t.trim());
      expect(buttons).toEqual(['Deny', 'Approve']);
      await o.page.locator('.approval-approve').click();
      await until(async () => (await dialog(o.page).count()) === 0, 'closed');
      expect((await calls(o.page, 'respond_mcp_approval')).map((c) => c.args)).toEqual([{ id: 'apr-1', approved: true }]);

      // An empty detail shows no detail line; Deny answers false.
      await emit(o.page, 'mcp-approval-request', { id: 'apr-2', tool: 'clear_history', detail: '' });
      await until(async () => (await dialog(o.page).count()) === 1, 'second shown');
      expect(await o.page.locator('.approval-detail').count()).toBe(0);
      // A click beside the box does nothing.
      await o.page.mouse.click(5, 5);
      expect(await dialog(o.page).count()).toBe(1);
      await o.page.locator('.approval-deny').click();
      await until(async () => (await dialog(o.page).count()) === 0, 'closed again');
      expect((await calls(o.page, 'respond_mcp_approval'))[1].args).toEqual({ id: 'apr-2', approved: false });
      // The search box has the keyboard again.
      expect(await focusedClass(o.page)).toContain('search-input');
    } finally {
      await o.close();
    }
  });

  it('shows requests one at a time in the order they came, each answering its own id', async () => {
    const o = await open({ fail: { respond_mcp_approval: 'gone' } });
    try {
      await emit(o.page, 'mcp-approval-request', request);
      await until(async () => (await dialog(o.page).count()) === 1, 'first shown');
      await emit(o.page, 'mcp-approval-request', { id: 'apr-2', tool: 'delete_clip', detail: '42' });
      await emit(o.page, 'mcp-approval-request', { id: 'apr-3', tool: 'clear_history', detail: 'non-pinned' });
      // The first stays on screen; the later ones wait their turn.
      await o.page.waitForTimeout(100);
      expect(await o.page.locator('.approval-tool').textContent()).toBe('paste_clip');
      expect(await dialog(o.page).count()).toBe(1);
      // A failed answer still closes it, and the next one shows.
      await o.page.locator('.approval-approve').click();
      await until(async () => (await o.page.locator('.approval-tool').textContent()) === 'delete_clip', 'second shown');
      expect(await o.page.locator('.approval-detail').textContent()).toBe('42');
      await o.page.locator('.approval-deny').click();
      await until(async () => (await o.page.locator('.approval-tool').textContent()) === 'clear_history', 'third shown');
      await o.page.locator('.approval-approve').click();
      await until(async () => (await dialog(o.page).count()) === 0, 'all answered');
      expect((await calls(o.page, 'respond_mcp_approval')).map((c) => c.args)).toEqual([
        { id: 'apr-1', approved: true },
        { id: 'apr-2', approved: false },
        { id: 'apr-3', approved: true },
      ]);
    } finally {
      await o.close();
    }
  });

  it('a click meant for a dialog that just ended does not answer the one after it', async () => {
    const o = await open();
    try {
      // The page's timers run only when the test says, so "a moment" is exact.
      await withClock(o.page);
      await emit(o.page, 'mcp-approval-request', request);
      await emit(o.page, 'mcp-approval-request', { id: 'apr-2', tool: 'delete_clip', detail: '42' });
      const approve = o.page.locator('.approval-approve');
      await until(async () => (await dialog(o.page).count()) === 1, 'first shown');
      expect(await approve.getAttribute('aria-disabled')).toBe('true');
      await o.page.clock.runFor(500);
      await until(async () => (await approve.getAttribute('aria-disabled')) === 'false', 'first takes answers');
      const box = (await approve.boundingBox())!;
      // A double click: the first answers apr-1, the second lands on apr-2 as it comes.
      await o.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await until(async () => (await o.page.locator('.approval-tool').textContent()) === 'delete_clip', 'second shown');
      await o.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await o.page.keyboard.press('Tab');
      await o.page.keyboard.press('Tab');
      await o.page.keyboard.press('Enter');
      await o.page.clock.runFor(499);
      await o.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      expect((await calls(o.page, 'respond_mcp_approval')).map((c) => c.args)).toEqual([{ id: 'apr-1', approved: true }]);
      expect(await dialog(o.page).count()).toBe(1);
      // Half a second after it came it takes its answer.
      await o.page.clock.runFor(1);
      await until(async () => (await approve.getAttribute('aria-disabled')) === 'false', 'second takes answers');
      await approve.click();
      await until(async () => (await dialog(o.page).count()) === 0, 'answered');
      expect((await calls(o.page, 'respond_mcp_approval'))[1].args).toEqual({ id: 'apr-2', approved: true });
    } finally {
      await o.close();
    }
  });

  it('a server that stops or starts anew ends the requests it was asked, shown and waiting', async () => {
    const o = await open();
    try {
      // Stopped (the switch, or a failure): everything asked before goes.
      await emit(o.page, 'mcp-server-status', { port: 47600, state: 'listening' });
      await emit(o.page, 'mcp-approval-request', request);
      await emit(o.page, 'mcp-approval-request', { ...request, id: 'apr-2' });
      await until(async () => (await dialog(o.page).count()) === 1, 'shown');
      await emit(o.page, 'mcp-server-status', { port: 47600, state: 'stopped' });
      await until(async () => (await dialog(o.page).count()) === 0, 'gone on stop');
      await o.page.waitForTimeout(100);
      expect(await dialog(o.page).count()).toBe(0);

      // Started anew (a new token, a new port): the old server refused what it waited for.
      await emit(o.page, 'mcp-server-status', { port: 47600, state: 'listening' });
      await emit(o.page, 'mcp-approval-request', { ...request, id: 'apr-3' });
      await until(async () => (await dialog(o.page).count()) === 1, 'shown again');
      await emit(o.page, 'mcp-server-status', { port: 47601, state: 'listening' });
      await until(async () => (await dialog(o.page).count()) === 0, 'gone on restart');

      // The old server's late "stopped" after the new one listens ends nothing of the new one's.
      await emit(o.page, 'mcp-approval-request', { ...request, id: 'apr-4' });
      await until(async () => (await dialog(o.page).count()) === 1, 'new one shown');
      await emit(o.page, 'mcp-server-status', { port: 47600, state: 'stopped' });
      await o.page.waitForTimeout(100);
      expect(await dialog(o.page).count()).toBe(1);
      // A server that could not start: nothing it asked before can still be answered.
      await emit(o.page, 'mcp-server-status', { port: 47602, state: 'error' });
      await until(async () => (await dialog(o.page).count()) === 0, 'gone on error');
      expect(await calls(o.page, 'respond_mcp_approval')).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('each request leaves 60 seconds after it arrived, shown or waiting, and the next shows', async () => {
    const o = await open();
    try {
      await withClock(o.page);
      await emit(o.page, 'mcp-approval-request', request);
      await until(async () => (await dialog(o.page).count()) === 1, 'shown');
      await o.page.clock.runFor(30_000);
      await emit(o.page, 'mcp-approval-request', { ...request, id: 'apr-2', tool: 'delete_clip', detail: '2' });
      await o.page.clock.runFor(10_000);
      await emit(o.page, 'mcp-approval-request', { ...request, id: 'apr-3', tool: 'clear_history', detail: '3' });
      await o.page.clock.runFor(19_999);
      expect(await o.page.locator('.approval-tool').textContent()).toBe('paste_clip');
      // Hiding and focus changes leave it open.
      await setFocus(o.page, false);
      await setFocus(o.page, true);
      expect(await dialog(o.page).count()).toBe(1);
      // At 60 s the first goes and the second shows, with the 30 s it has left.
      await o.page.clock.runFor(1);
      await until(async () => (await o.page.locator('.approval-tool').textContent()) === 'delete_clip', 'second shown');
      await o.page.clock.runFor(30_000);
      await until(async () => (await o.page.locator('.approval-tool').textContent()) === 'clear_history', 'third shown');
      await o.page.clock.runFor(10_000);
      await until(async () => (await dialog(o.page).count()) === 0, 'all gone');
      // The program has refused them already: nothing is sent.
      expect(await calls(o.page, 'respond_mcp_approval')).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('requests whose minute ended while the window was hidden are gone when it shows', async () => {
    const o = await open();
    try {
      await withClock(o.page);
      await emit(o.page, 'mcp-approval-request', request);
      await emit(o.page, 'mcp-approval-request', { ...request, id: 'apr-2', tool: 'delete_clip', detail: '2' });
      await until(async () => (await dialog(o.page).count()) === 1, 'shown');
      // The clock moves on without running the page's timers, as a hidden page's may lag.
      await o.page.clock.setSystemTime((CLOCK_PAUSED_AT_SECS + 61) * 1000);
      await setFocus(o.page, true);
      await until(async () => (await dialog(o.page).count()) === 0, 'gone at the show');
    } finally {
      await o.close();
    }
  });

  it('the dialog holds the keyboard: Escape hides with the request open; Tab and Enter work its buttons', async () => {
    const o = await open();
    try {
      await o.page.keyboard.press('ArrowDown');
      expect(await selectedText(o.page)).toBe('pinned note');
      await emit(o.page, 'mcp-approval-request', request);
      await until(async () => (await dialog(o.page).count()) === 1, 'shown');
      // The dialog takes the keyboard, on the answer that changes nothing.
      await until(async () => (await focusedClass(o.page)) === 'approval-deny', 'dialog focused');
      // Escape hides the window; the request stays open.
      await o.page.keyboard.press('Escape');
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'Escape hides');
      expect(await dialog(o.page).count()).toBe(1);
      // A slot digit, a letter and the arrows reach nothing behind the overlay (Enter is
      // the focused button's, below).
      await o.page.keyboard.press('1');
      await o.page.keyboard.press('x');
      await o.page.keyboard.press('ArrowDown');
      await o.page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
      expect(await calls(o.page, 'paste_quick_slot')).toEqual([]);
      expect(await o.page.locator('.search-input').inputValue()).toBe('');
      expect(await selectedText(o.page)).toBe('pinned note');
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      expect(await calls(o.page, 'respond_mcp_approval')).toEqual([]);
      expect(await dialog(o.page).count()).toBe(1);

      // Tab moves between the dialog's buttons.
      await o.page.keyboard.press('Tab');
      expect(await focusedClass(o.page)).toBe('approval-approve');
      await o.page.keyboard.press('Tab');
      expect(await focusedClass(o.page)).toBe('approval-deny');
      await o.page.keyboard.press('Tab');
      expect(await focusedClass(o.page)).toBe('approval-approve');
      await o.page.keyboard.press('Shift+Tab');
      expect(await focusedClass(o.page)).toBe('approval-deny');
      await o.page.keyboard.press('Shift+Tab');
      expect(await focusedClass(o.page)).toBe('approval-approve');
      // Enter presses the focused button, and only it: the entry behind is not chosen again.
      await until(async () => (await o.page.locator('.approval-approve').getAttribute('aria-disabled')) === 'false', 'takes answers');
      await o.page.keyboard.press('Enter');
      await until(async () => (await dialog(o.page).count()) === 0, 'answered');
      expect((await calls(o.page, 'respond_mcp_approval')).map((c) => c.args)).toEqual([{ id: 'apr-1', approved: true }]);
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      // The search box has the keyboard again.
      expect(await focusedClass(o.page)).toContain('search-input');

      // Space presses the focused button too.
      await emit(o.page, 'mcp-approval-request', { ...request, id: 'apr-2' });
      await until(async () => (await dialog(o.page).count()) === 1, 'shown again');
      await until(async () => (await o.page.locator('.approval-deny').getAttribute('aria-disabled')) === 'false', 'takes answers');
      await o.page.keyboard.press(' ');
      await until(async () => (await dialog(o.page).count()) === 0, 'denied by Space');
      expect((await calls(o.page, 'respond_mcp_approval'))[1].args).toEqual({ id: 'apr-2', approved: false });
    } finally {
      await o.close();
    }
  });

  it('an Enter held on Approve does not go on to choose the entry behind', async () => {
    const o = await open();
    try {
      await o.page.keyboard.press('ArrowDown');
      await emit(o.page, 'mcp-approval-request', request);
      await until(async () => (await o.page.locator('.approval-approve').getAttribute('aria-disabled')) === 'false', 'takes answers');
      // From Deny, where the dialog put the keyboard, to Approve.
      await o.page.keyboard.press('Tab');
      await o.page.keyboard.down('Enter');
      await until(async () => (await dialog(o.page).count()) === 0, 'answered');
      // The key's auto-repeat.
      for (let i = 0; i < 3; i++) {
        await o.page.evaluate(() =>
          window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', repeat: true, bubbles: true })),
        );
      }
      await o.page.keyboard.up('Enter');
      await o.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      // A fresh press chooses as usual.
      await o.page.keyboard.press('Enter');
      await until(async () => (await calls(o.page, 'paste_item')).length === 1, 'chosen');
    } finally {
      await o.close();
    }
  });

  it('answers with the same id after the window was hidden and shown again', async () => {
    const o = await open();
    try {
      await emit(o.page, 'mcp-approval-request', request);
      await until(async () => (await dialog(o.page).count()) === 1, 'shown');
      await setFocus(o.page, false);
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'hidden on blur');
      await setFocus(o.page, true);
      expect(await dialog(o.page).count()).toBe(1);
      await o.page.locator('.approval-deny').click();
      await until(async () => (await calls(o.page, 'respond_mcp_approval')).length === 1, 'answered');
      expect((await calls(o.page, 'respond_mcp_approval'))[0].args).toEqual({ id: 'apr-1', approved: false });
    } finally {
      await o.close();
    }
  });
  it('shows the whole text to be pasted, its size and its hidden characters; what a clear removes', async () => {
    const o = await open();
    try {
      const hidden = 'echo hello' + ' '.repeat(60) + '; touch /tmp/PWNED\n';
      await emit(o.page, 'mcp-approval-request', {
        id: 'apr-1', tool: 'paste_clip', detail: hidden.slice(0, 40), text: hidden,
      });
      await until(async () => (await dialog(o.page).count()) === 1, 'shown');
      const box = o.page.locator('.approval-text');
      // The whole text, the newline at its end shown as a mark of its own.
      expect(await box.textContent()).toBe('echo hello' + ' '.repeat(60) + '; touch /tmp/PWNED↵\n');
      expect(await o.page.locator('.approval-text .approval-mark').allTextContents()).toEqual(['↵\n']);
      expect(await o.page.locator('.approval-size').textContent()).toBe('89 characters, 2 lines');
      // The first characters alone are not shown as if they were all of it.
      expect(await o.page.locator('.approval-detail').count()).toBe(0);
      // Nothing of it is cut off: the box wraps and scrolls.
      const fits = await box.evaluate((el) => el.scrollWidth <= el.clientWidth);
      expect(fits).toBe(true);
      // The sixty spaces keep their room: the command after them does not start a line
      // of its own as if it were a second command.
      const gap = await box.evaluate((el) => {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        let node = walker.nextNode() as Text | null;
        while (node && !node.data.includes(';')) node = walker.nextNode() as Text | null;
        if (!node) return -1;
        const range = document.createRange();
        const at = node.data.indexOf(';');
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        return range.getBoundingClientRect().left - el.getBoundingClientRect().left;
      });
      expect(gap).toBeGreaterThan(20);
      await o.page.locator('.approval-deny').click();
      await until(async () => (await dialog(o.page).count()) === 0, 'closed');

      // A long text of many lines scrolls inside the box, whole; control characters show.
      const lines = Array.from({ length: 40 }, (_, i) => `line ${i}\tcol`).join('\n') + '\u001b[2J\u202Eevil';
      await emit(o.page, 'mcp-approval-request', {
        id: 'apr-2', tool: 'copy_to_clipboard', detail: lines.slice(0, 40), text: lines,
      });
      await until(async () => (await dialog(o.page).count()) === 1, 'second shown');
      const shown = (await box.textContent()) ?? '';
      expect(shown).toContain('line 0⇥\tcol↵\nline 1');
      expect(shown).toContain('line 39⇥\tcol␛[2J⟨U+202E⟩evil');
      expect(await o.page.locator('.approval-size').textContent()).toBe(`${[...lines].length} characters, 40 lines`);
      const scrolls = await box.evaluate((el) => el.scrollHeight > el.clientHeight && el.clientHeight <= 170);
      expect(scrolls).toBe(true);
      // The buttons stay in view under the box.
      const approve = await o.page.locator('.approval-approve').boundingBox();
      const viewport = o.page.viewportSize();
      expect(approve && viewport && approve.y + approve.height <= viewport.height).toBe(true);
      await o.page.locator('.approval-deny').click();
      await until(async () => (await dialog(o.page).count()) === 0, 'closed again');

      // A delete shows the id and the entry's text; a clear shows how many entries go.
      await emit(o.page, 'mcp-approval-request', { id: 'apr-3', tool: 'delete_clip', detail: '7', text: 'a\nb' });
      await until(async () => (await dialog(o.page).count()) === 1, 'delete shown');
      expect(await o.page.locator('.approval-detail').textContent()).toBe('7');
      expect(await box.textContent()).toBe('a↵\nb');
      await o.page.locator('.approval-deny').click();
      await until(async () => (await dialog(o.page).count()) === 0, 'delete closed');
      await emit(o.page, 'mcp-approval-request', { id: 'apr-4', tool: 'clear_history', detail: 'non-pinned', count: 12 });
      await until(async () => (await dialog(o.page).count()) === 1, 'clear shown');
      expect(await o.page.locator('.approval-count').textContent()).toBe('Removes 12 entries');
      expect(await o.page.locator('.approval-detail').textContent()).toBe('non-pinned');
      expect(await box.count()).toBe(0);
    } finally {
      await o.close();
    }
  });
});
