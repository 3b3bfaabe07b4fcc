// What the history page draws for its entries and what their controls send, in Chromium
// with the fake bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { calls, openPage, setFocus, startKit, until, type FakeScript, type Kit } from './support/pages';
import { CLOCK_PAUSED_AT_SECS, entry, historyScript, rowTexts, waitStarted, withClock } from './history-kit';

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

describe('entry rows', () => {
  it('shows a text holding markup literally, in the row and in the preview', async () => {
    const markup = '<img src=x onerror="window.__pwned=1"><b>bold</b> &amp; <script>window.__pwned=2</script>';
    const o = await open({ answers: { get_history: [entry(1, markup)] } });
    try {
      const row = o.page.locator('.clip-item');
      await until(async () => (await row.count()) === 1, 'row');
      expect(await row.locator('.clip-text').textContent()).toBe(markup);
      expect(await row.locator('b, img, script').count()).toBe(0);
      await row.hover();
      await until(async () => (await o.page.locator('.clip-tooltip').count()) === 1, 'preview');
      expect(await o.page.locator('.tooltip-pre').textContent()).toBe(markup);
      expect(await o.page.locator('.clip-tooltip b, .clip-tooltip img').count()).toBe(0);
      expect(await o.page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('draws each kind with its layout and ages from the clock', async () => {
    const t = CLOCK_PAUSED_AT_SECS;
    const history = [
      entry(6, '[Image]\n0123456789abcdef', { created_at: t - 59 }),
      entry(5, '[Files]\n/home/u/report.pdf', { created_at: t - 60 }),
      entry(4, '[Files]\n/a/one.txt\n/b/two.txt\n/c/three.txt', { created_at: t - 3599 }),
      entry(3, '  https://example.com/x  ', { created_at: t - 3600 }),
      entry(2, 'let x = 1', { created_at: t - 86399 }),
      entry(1, 'me@example.org', { created_at: t - 86400 }),
      entry(0, 'future', { created_at: t + 500 }),
    ];
    const o = await open({ answers: { get_history: history } });
    try {
      await withClock(o.page);
      // A re-read computes the ages against the paused clock.
      await o.page.evaluate(() => window.__tovarineFake!.emit('clip-updated', null));
      await until(async () => (await o.page.locator('.clip-item').count()) === 7, 'rows');
      const types = await o.page.locator('.clip-item').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-type')));
      expect(types).toEqual(['image', 'files', 'files', 'url', 'code', 'email', 'text']);
      await until(
        async () =>
          JSON.stringify(await o.page.locator('.clip-time').allTextContents()) ===
          JSON.stringify(['Just now', '1m ago', '59m ago', '1h ago', '23h ago', '1d ago', 'Just now']),
        'ages',
      );
      const img = o.page.locator('.img-preview');
      expect(await img.getAttribute('src')).toBe('/clip-image/0123456789abcdef');
      expect(await img.getAttribute('alt')).toBe('Clipboard screenshot');
      expect((await o.page.locator('.file-header').allTextContents()).map((s) => s.trim())).toEqual(['1 file', '3 files']);
      expect(await o.page.locator('.files-text').allTextContents()).toEqual(['/home/u/report.pdf', 'one.txt  +2 more']);
      // A file list's preview shows the paths without the marker line.
      await o.page.locator('.clip-item').nth(2).hover();
      await until(async () => (await o.page.locator('.tooltip-pre').count()) === 1, 'preview');
      expect(await o.page.locator('.tooltip-pre').textContent()).toBe('/a/one.txt\n/b/two.txt\n/c/three.txt');
      // Only the link row has an open button; it sends the address trimmed.
      await o.page.locator('.clip-item').nth(3).hover();
      expect(await o.page.locator('.open-url').count()).toBe(1);
      await o.page.locator('.open-url').click();
      await until(async () => (await calls(o.page, 'open_url')).length === 1, 'opened');
      expect((await calls(o.page, 'open_url'))[0].args).toEqual({ url: 'https://example.com/x' });
      expect(await calls(o.page, 'paste_item')).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('draws the row icons as SVG drawings of their sizes, the MCP eye by the hidden state', async () => {
    const history = [entry(3, 'https://example.com/a'), entry(2, '[Files]\n/a/one.txt'), entry(1, 'plain')];
    const o = await open({ answers: { get_history: history, get_mcp_running: true, get_mcp_hidden_ids: [1] } });
    try {
      await until(async () => (await o.page.locator('.clip-item .mcp-hide').count()) === 3, 'rows with the MCP button');
      // Per icon: its button, its size, whether it is a real SVG drawing with something drawn,
      // and its shapes.
      const icons = await o.page.locator('.clip-item').evaluateAll((rows) =>
        rows.map((row) =>
          [...row.querySelectorAll('svg')].map((svg) => {
            const size = `${svg.width.baseVal.value}x${svg.height.baseVal.value}`;
            const drawn = svg instanceof SVGSVGElement && svg.getBBox().width > 0;
            const shapes = [...svg.children].map((c) => c.tagName).join(',');
            const holder = svg.parentElement!.classList;
            const name = holder.contains('file-header')
              ? 'folder'
              : [...holder].filter((c) => c !== 'action-btn' && !c.startsWith('svelte-')).join('.');
            return `${name} ${size} ${drawn} ${shapes}`;
          }),
        ),
      );
      const actions = (eye: string) => [
        'copy 13x13 true rect,path',
        'tag-btn 13x13 true path,circle',
        eye,
        'pin 13x13 true path',
        'delete 13x13 true path',
      ];
      expect(icons).toEqual([
        ['open-url 13x13 true path', ...actions('mcp-hide 13x13 true path,circle')],
        ['folder 11x11 true path', ...actions('mcp-hide 13x13 true path,circle')],
        actions('mcp-hide.active-hide 13x13 true path,path'),
      ]);
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('puts the preview below a row with 160 px under it, else above', async () => {
    const rows = Array.from({ length: 12 }, (_, i) => entry(12 - i, `row ${12 - i}`));
    const o = await open({ answers: { get_history: rows } });
    try {
      await until(async () => (await o.page.locator('.clip-item').count()) === 12, 'rows');
      const placements: boolean[] = [];
      for (const index of [0, 9]) {
        const row = o.page.locator('.clip-item').nth(index);
        await row.hover();
        await until(async () => (await o.page.locator('.clip-tooltip').count()) === 1, 'preview');
        const [rowBox, tip, inner] = await Promise.all([
          row.boundingBox(),
          o.page.locator('.clip-tooltip').evaluate((el) => ({ cls: el.className, style: el.getAttribute('style') })),
          o.page.evaluate(() => window.innerHeight),
        ]);
        const below = inner - (rowBox!.y + rowBox!.height) >= 160;
        placements.push(below);
        expect(tip.cls.includes('tooltip-above')).toBe(!below);
        const expected = below ? `top: ${rowBox!.y + rowBox!.height + 2}px;` : `bottom: ${inner - (rowBox!.y - 2)}px;`;
        expect(tip.style).toBe(expected);
        await o.page.mouse.move(1, 1);
        await until(async () => (await o.page.locator('.clip-tooltip').count()) === 0, 'preview gone');
      }
      expect(placements).toEqual([true, false]);
    } finally {
      await o.close();
    }
  });

  it('places the preview of a row entered during the entrance where the row comes to rest', async () => {
    const o = await open();
    try {
      // With the clock paused the entrance's class stays until the clock runs on.
      await withClock(o.page);
      await setFocus(o.page, false);
      await setFocus(o.page, true);
      // The entrance held at its first frame: the rows stand 16 px lower and smaller.
      await until(
        () =>
          o.page.evaluate(() => {
            const moving = document.getAnimations();
            for (const a of moving) {
              a.pause();
              a.currentTime = 0;
            }
            return document.querySelector('.app.entering') !== null && moving.length > 0;
          }),
        'entrance held',
      );
      const row = o.page.locator('.clip-item').nth(1);
      const moved = (await row.boundingBox())!;
      // Near its top, the pointer is over the row both held and at rest.
      await o.page.mouse.move(moved.x + 40, moved.y + 4);
      await until(async () => (await o.page.locator('.clip-tooltip').count()) === 1, 'preview');

      await o.page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
      await o.page.clock.runFor(1000);
      const rest = (await row.boundingBox())!;
      expect(rest.y).toBeLessThan(moved.y);
      expect(rest.y + rest.height).toBeGreaterThan(moved.y + 4);
      const expected = `top: ${rest.y + rest.height + 2}px;`;
      await until(
        async () => (await o.page.locator('.clip-tooltip').getAttribute('style')) === expected,
        'preview beside the row at rest',
      );
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('pin, delete and clear history send their commands and re-read', async () => {
    const o = await open();
    try {
      const row = o.page.locator('.clip-item').nth(1);
      await row.hover();
      expect(await row.locator('.pin').getAttribute('title')).toBe('Pin');
      expect(await o.page.locator('.clip-item').first().locator('.pin').getAttribute('aria-label')).toBe('Unpin');
      await row.locator('.pin').click();
      await until(async () => (await calls(o.page, 'pin_item')).length === 1, 'pinned');
      await row.hover();
      await row.locator('.delete').click();
      await until(async () => (await calls(o.page, 'delete_item')).length === 1, 'deleted');
      // Clearing asks first (the question itself is tested with the footer).
      await o.page.locator('.clear-btn').click();
      await o.page.locator('.clear-btn').click();
      await until(async () => (await calls(o.page, 'clear_history')).length === 1, 'cleared');
      await until(async () => (await calls(o.page, 'get_history')).length >= 4, 're-read after each');
      expect((await calls(o.page, 'pin_item'))[0].args).toEqual({ id: 8 });
      expect((await calls(o.page, 'delete_item'))[0].args).toEqual({ id: 8 });
      expect(await calls(o.page, 'paste_item')).toEqual([]);
      // The title bar's buttons.
      await o.page.locator('.titlebar .icon-btn').click();
      await o.page.locator('.titlebar .close-btn').click();
      await until(async () => (await calls(o.page, 'plugin:window|hide')).length === 1, 'closed');
      expect(await calls(o.page, 'open_settings')).toHaveLength(1);
    } finally {
      await o.close();
    }
  });
});

describe('hover and preview', () => {
  it('a pin or a delete by a row\'s button ends its preview and hover until the pointer moves', async () => {
    const o = await open();
    try {
      for (const [button, command] of [
        ['.pin', 'pin_item'],
        ['.delete', 'delete_item'],
      ] as const) {
        const row = o.page.locator('.clip-item').nth(1);
        await row.hover();
        await until(async () => (await o.page.locator('.clip-tooltip').count()) === 1, 'preview');
        expect(await o.page.locator('.clip-item.active').count()).toBe(1);
        const reads = (await calls(o.page, 'get_history')).length;
        await row.locator(button).click();
        await until(async () => (await calls(o.page, command)).length === 1, command);
        await until(async () => (await calls(o.page, 'get_history')).length > reads, 're-read');
        await new Promise((r) => setTimeout(r, 200));
        // The pointer rests on the button: neither this row nor the one now under it is hovered.
        expect(await o.page.locator('.clip-tooltip').count()).toBe(0);
        expect(await o.page.locator('.clip-item.active').count()).toBe(0);
        // A real move hovers again.
        await o.page.locator('.clip-item').nth(2).hover();
        await until(async () => (await o.page.locator('.clip-tooltip').count()) === 1, 'preview again');
      }
    } finally {
      await o.close();
    }
  });
});

describe('tags', () => {
  it('adds a trimmed tag, ignores a blank one and removes one from the selected row', async () => {
    const o = await open();
    try {
      const row = o.page.locator('.clip-item', { hasText: 'hello world' });
      await row.hover();
      await row.locator('.tag-btn').click();
      const input = row.locator('.tag-input');
      expect(await input.getAttribute('placeholder')).toBe('tag…');
      await input.click();
      // Keys typed here never reach the page: neither "p" nor Delete act on the list.
      await input.pressSequentially('  urgent p ');
      await input.press('Delete');
      await input.press('Enter');
      await until(async () => (await calls(o.page, 'add_tag')).length === 1, 'added');
      expect((await calls(o.page, 'add_tag'))[0].args).toEqual({ id: 7, tag: 'urgent p' });
      await until(async () => (await row.locator('.tag-input').count()) === 0, 'input closed');
      expect(await calls(o.page, 'pin_item')).toEqual([]);
      expect(await calls(o.page, 'delete_item')).toEqual([]);

      const reads = (await calls(o.page, 'get_history')).length;
      await row.locator('.tag-btn').click();
      await row.locator('.tag-input').fill('   ');
      await row.locator('.tag-input').press('Enter');
      await until(async () => (await calls(o.page, 'get_history')).length > reads, 're-read after a blank tag');
      expect(await calls(o.page, 'add_tag')).toHaveLength(1);

      // Escape in the input only closes it.
      await row.locator('.tag-btn').click();
      await row.locator('.tag-input').press('Escape');
      await until(async () => (await row.locator('.tag-input').count()) === 0, 'closed by Escape');
      expect(await calls(o.page, 'plugin:window|hide')).toEqual([]);

      // Remove buttons show on the selected row only.
      expect(await o.page.locator('.tag-remove').count()).toBe(2);
      await row.locator('.tag-remove').first().click();
      await until(async () => (await calls(o.page, 'remove_tag')).length === 1, 'removed');
      expect((await calls(o.page, 'remove_tag'))[0].args).toEqual({ id: 7, tag: 'Greeting' });
      expect(await calls(o.page, 'paste_item')).toEqual([]);
    } finally {
      await o.close();
    }
  });

  it('filters by one tag, in code-unit order, together with the search', async () => {
    const o = await open();
    try {
      const chips = o.page.locator('.tag-chip');
      await until(async () => (await chips.count()) === 3, 'chips');
      expect((await chips.allTextContents()).map((t) => t.trim())).toEqual(['All', '#Greeting', '#work']);
      await chips.nth(2).click();
      await until(async () => (await rowTexts(o.page)).join('|') === 'pinned note|hello world', 'work only');
      expect(await chips.nth(2).getAttribute('class')).toContain('active');
      await o.page.locator('.search-input').fill('hlo');
      await until(async () => (await rowTexts(o.page)).join('|') === 'hello world', 'tag and query');
      await o.page.locator('.search-input').fill('zzz');
      await until(async () => ((await o.page.locator('.empty').textContent()) ?? '').includes('No results for "zzz"'), 'no results');
      await o.page.locator('.clear-query').click();
      await until(async () => (await rowTexts(o.page)).length === 2, 'query cleared');
      await chips.nth(2).click();
      await until(async () => (await rowTexts(o.page)).length === 6, 'all again');
      expect(await chips.nth(0).getAttribute('class')).toContain('active');
      // A tag filter with no match and an empty query says "No results".
      await chips.nth(1).click();
      await o.page.locator('.search-input').fill('pinned');
      await until(async () => (await o.page.locator('.empty').count()) === 1, 'empty');
      await o.page.locator('.search-input').fill('');
      await until(async () => (await rowTexts(o.page)).length === 1, 'greeting');
    } finally {
      await o.close();
    }
  });

  it('an empty history says so, and spaces alone filter nothing', async () => {
    const o = await open({ answers: { get_history: [] } });
    try {
      expect(await o.page.locator('.empty').textContent()).toContain('Nothing copied yet');
      expect(await o.page.locator('.empty').textContent()).toContain('Copy something to get started');
      expect(await o.page.locator('.count').textContent()).toBe('0 items');
      expect(await o.page.locator('.tag-filter-bar').count()).toBe(0);
      expect(await o.page.locator('.quick-slots-bar').count()).toBe(0);
      await o.page.locator('.search-input').fill('  ');
      await until(async () => ((await o.page.locator('.empty').textContent()) ?? '').includes('No results for "  "'), 'spaces');
    } finally {
      await o.close();
    }
  });

  it('plays the entrance only for rows the list brings, not for rows the grown window reveals', async () => {
    const history = Array.from({ length: 40 }, (_, i) => entry(40 - i, `entry ${40 - i}`));
    // The window gets its height only once shown: the page starts in a low view.
    const o = await openPage(kit, '/', historyScript({ answers: { get_history: history } }), {
      viewport: { width: 480, height: 200 },
    });
    try {
      await waitStarted(o.page);
      const rows = o.page.locator('.clip-item');
      await until(async () => (await rows.count()) > 0, 'rows');
      const before = await rows.count();
      await o.page.setViewportSize({ width: 480, height: 520 });
      await until(async () => (await rows.count()) > before, 'rows of the taller view');
      const entering = await o.page.locator('.clip-item.enter').evaluateAll((all) => all.map((r) => r.dataset.rowId));
      const revealed = await rows.evaluateAll((all, n) => all.slice(n).map((r) => r.dataset.rowId), before);
      expect(revealed.length).toBeGreaterThan(0);
      expect(revealed.filter((id) => entering.includes(id))).toEqual([]);
      // A new entry still arrives with its entrance.
      await o.page.evaluate((h) => {
        window.__tovarineFake!.setAnswer('get_history', h);
        window.__tovarineFake!.emit('clip-updated', null);
      }, [entry(41, 'entry 41'), ...history]);
      await until(async () => (await o.page.locator('.clip-item[data-row-id="41"]').count()) === 1, 'new row');
      expect(await o.page.locator('.clip-item[data-row-id="41"]').getAttribute('class')).toContain('enter');
      expect(o.errors).toEqual([]);
    } finally {
      await o.close();
    }
  });
});
