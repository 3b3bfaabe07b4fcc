import { describe, expect, it } from 'vitest';
import { detectKind, kindGlow } from './detectKind';
import { fuzzyMatch } from './fuzzyMatch';
import { ageLabel } from './relativeTime';
import { fileCount, fileCountLabel, filesPreview, filesSummary } from './fileList';
import { allTags, createLoweredCache, createSearchMemo, pruneLoweredCache, visibleEntries } from './filters';
import { placeTooltip, tooltipStyle } from './tooltipPlacement';
import { imageSrc } from './imageSrc';
import { rowText } from './rowText';
import type { ClipItem, DisplayKind } from './types';

function item(id: number, text: string, tags: string[] = [], pinned = false): ClipItem {
  return { id, text, pinned, created_at: 0, tags };
}

describe('detectKind', () => {
  const cases: [string, DisplayKind][] = [
    ['[Image]\n0123456789abcdef', 'image'],
    ['[Image]', 'text'],
    ['[Image] 0123', 'text'],
    ['[Files]\n/home/u/a.txt', 'files'],
    ['[Files]\nconst x = () => 1;', 'files'],
    ['[Files]', 'text'],
    ['https://example.com/a?b=c', 'url'],
    ['  http://example.com  \n', 'url'],
    ['HTTPS://EXAMPLE.COM', 'url'],
    ['https://example.com and more', 'text'],
    ['https://example.com (see)', 'code'],
    ['ftp://example.com', 'text'],
    ['https://', 'text'],
    ['a.b+c-d_e@host-name.org', 'email'],
    ['  user@example.com  ', 'email'],
    ['user@mail.example.com', 'text'],
    ['user@example.c(m', 'code'],
    ['User@Example.COM', 'email'],
    ['user@exämple.com', 'text'],
    ['let x = 1', 'code'],
    ['a > b', 'code'],
    ['Note (see below)', 'code'],
    ['one; two', 'code'],
    ['function', 'code'],
    ['my_function here', 'text'],
    ['functional programming', 'text'],
    ['const', 'code'],
    ['constant', 'text'],
    ['import os', 'code'],
    ['def', 'code'],
    ['undefined', 'text'],
    ['fn main', 'text'],
    ['plain words', 'text'],
    ['', 'text'],
    ['😀 emoji', 'text'],
  ];
  it.each(cases)('%j is %s', (text, kind) => {
    expect(detectKind(text)).toBe(kind);
  });

  it('gives every kind its glow colour', () => {
    expect(kindGlow('url')).toBe('rgba(79,142,247,0.14)');
    expect(kindGlow('text')).toBe('rgba(124,111,247,0.08)');
    expect(kindGlow('image')).toBe('rgba(232,121,249,0.12)');
  });
});

describe('fuzzyMatch', () => {
  const cases: [string, string, boolean][] = [
    ['anything', '', true],
    ['', 'a', false],
    ['a big cat', 'abc', true],
    ['xAyBzC', 'abc', true],
    ['ABC', 'abc', true],
    ['abc', 'ABC', true],
    ['acb', 'abc', false],
    ['ab', 'abc', false],
    ['aabbcc', 'abc', true],
    ['hello world', 'hw', true],
    ['hello world', 'wh', false],
    ['ÄÖÜ straße', 'äöü', true],
    ['ΣΊΣΥΦΟΣ', 'σίσ', true],
    ['pre 😀 post', '😀', true],
    ['pre 😀 post', 'pre😀post', true],
    ['pre 😁 post', '😀', false],
    ['x\ud83d y', '\ud83d', true],
    ['line one\nline two', 'onetwo', true],
  ];
  it.each(cases)('%j with %j is %s', (text, query, expected) => {
    expect(fuzzyMatch(text, query)).toBe(expected);
  });
});

describe('ageLabel', () => {
  const now = 1_700_000_000_000;
  const nowSecs = now / 1000;
  const cases: [number, string, number | undefined][] = [
    [-30, 'justNow', undefined],
    [0, 'justNow', undefined],
    [59, 'justNow', undefined],
    [60, 'minutesAgo', 1],
    [119, 'minutesAgo', 1],
    [3599, 'minutesAgo', 59],
    [3600, 'hoursAgo', 1],
    [86399, 'hoursAgo', 23],
    [86400, 'daysAgo', 1],
    [86400 * 400 + 5, 'daysAgo', 400],
  ];
  it.each(cases)('age %i s gives %s %s', (age, key, value) => {
    const label = ageLabel(nowSecs - age, now);
    expect(label.key).toBe(key);
    expect('value' in label ? label.value : undefined).toBe(value);
  });

  it('drops the milliseconds of the clock before subtracting', () => {
    expect(ageLabel(1000 - 60, 1000 * 1000 + 999)).toEqual({ key: 'minutesAgo', value: 1 });
    expect(ageLabel(1000 - 59, 1000 * 1000 + 999)).toEqual({ key: 'justNow' });
  });
});

describe('file-list summaries', () => {
  const cases: [string, number, string, string][] = [
    ['[Files]\n', 0, '0 files', ''],
    ['[Files]\n/home/u/report.pdf', 1, '1 file', '/home/u/report.pdf'],
    ['[Files]\n/a/one.txt\n/b/two.txt\n/c/three.txt', 3, '3 files', 'one.txt  +2 more'],
    ['[Files]\nC:\\docs\\a.doc\nC:\\docs\\b.doc', 2, '2 files', 'a.doc  +1 more'],
    ['[Files]\n\n/a/x\n\n/b/y\n', 2, '2 files', 'x  +1 more'],
    ['[Files]\n/dir/\n/b', 2, '2 files', '  +1 more'],
  ];
  it.each(cases)('%j', (text, count, label, summary) => {
    expect(fileCount(text)).toBe(count);
    expect(fileCountLabel(fileCount(text))).toBe(label);
    expect(filesSummary(text)).toBe(summary);
  });

  it('previews the paths without the marker line', () => {
    expect(filesPreview('[Files]\n/a\n/b')).toBe('/a\n/b');
  });
});

describe('tags and the visible list', () => {
  const history = [
    item(5, 'beta release', ['work', 'Zeta'], true),
    item(4, 'alpha', ['b', 'work']),
    item(3, 'Gamma ray', ['ä', 'B']),
    item(2, 'delta', []),
    item(1, 'alphabet', ['a']),
  ];

  it('lists every tag once, by code unit order', () => {
    expect(allTags(history)).toEqual(['B', 'Zeta', 'a', 'b', 'work', 'ä']);
    expect(allTags([])).toEqual([]);
  });

  const cases: [string, string | null, number[]][] = [
    ['', null, [5, 4, 3, 2, 1]],
    ['   ', null, [5, 4, 3, 2, 1]],
    ['alp', null, [4, 1]],
    ['  ALP ', null, [4, 1]],
    ['ae', null, [5, 1]],
    ['', 'work', [5, 4]],
    ['', 'Work', []],
    ['', 'b', [4]],
    ['alpha', 'work', [4]],
    ['zzz', null, []],
  ];
  it.each(cases)('query %j with tag %j', (query, tag, ids) => {
    expect(visibleEntries(history, query, tag).map((e) => e.id)).toEqual(ids);
  });

  it('narrows a growing query from the last result with the same answers as a fresh search', () => {
    const texts = ['ασα', 'ας', 'ΑΣΑ', 'alpha', 'alps', 'lap', 'ALPINE', 'aλp'];
    const list = texts.map((t, i) => item(i + 1, t));
    const cache = createLoweredCache();
    const memo = createSearchMemo();
    const typed = ['a', 'al', 'alp', 'alph', 'alp', 'al', '', 'Α', 'ΑΣ', 'ΑΣΑ', 'ΑΣ', 'x', 'xy'];
    for (const q of typed) {
      expect(visibleEntries(list, q, null, cache, memo).map((e) => e.id)).toEqual(
        visibleEntries(list, q, null).map((e) => e.id),
      );
    }
    // A new history is searched whole again.
    const other = [item(20, 'alpha two')];
    expect(visibleEntries(other, 'alph', null, cache, memo).map((e) => e.id)).toEqual([20]);
  });

  it('answers Backspace with the shorter query\'s result, without scanning again', () => {
    const list = ['alpha', 'alps', 'lap', 'beta'].map((t, i) => item(i + 1, t));
    const cache = createLoweredCache();
    const memo = createSearchMemo();
    const al = visibleEntries(list, 'al', null, cache, memo);
    const alp = visibleEntries(list, 'alp', null, cache, memo);
    expect(alp.map((e) => e.id)).toEqual([1, 2]);
    expect(visibleEntries(list, 'al', null, cache, memo)).toBe(al);
    // Emptying the box shows the history itself.
    expect(visibleEntries(list, '', null, cache, memo)).toBe(list);
    expect(visibleEntries(list, 'al', null, cache, memo)).toBe(al);
    // Another beginning starts over; a new history too.
    expect(visibleEntries(list, 'b', null, cache, memo).map((e) => e.id)).toEqual([4]);
    expect(visibleEntries([...list], 'al', null, cache, memo)).not.toBe(al);
  });

  it('keeps the cache right when a text changes under the same id, and prunes it', () => {
    const cache = createLoweredCache();
    expect(visibleEntries([item(1, 'apple')], 'app', null, cache).length).toBe(1);
    expect(visibleEntries([item(1, 'pear')], 'app', null, cache).length).toBe(0);
    visibleEntries([item(1, 'x'), item(2, 'y')], 'q', null, cache);
    pruneLoweredCache(cache, [item(2, 'y')]);
    expect([...cache.byId.keys()]).toEqual([2]);
  });
});

describe('tooltip placement', () => {
  const cases: [number, number, number, boolean, number, string][] = [
    [100, 140, 300, true, 142, 'top: 142px;'],
    [100, 140, 299, false, 98, 'bottom: 201px;'],
    [200, 240, 400, true, 242, 'top: 242px;'],
    [200, 241, 400, false, 198, 'bottom: 202px;'],
    [10, 50, 100, false, 8, 'bottom: 92px;'],
  ];
  it.each(cases)('row %i-%i in a window %i high', (top, bottom, inner, below, y, style) => {
    const place = placeTooltip(top, bottom, inner);
    expect(place).toEqual({ below, y });
    expect(tooltipStyle(place.below, place.y, inner)).toBe(style);
  });
});

describe('picture source', () => {
  const cases: [string, string | undefined][] = [
    ['[Image]\n0123456789abcdef', '/clip-image/0123456789abcdef'],
    ['[Image]\n  0123456789abcdef \n', '/clip-image/0123456789abcdef'],
    ['[Image]\n0123456789ABCDEF', undefined],
    ['[Image]\n0123456789abcde', undefined],
    ['[Image]\n0123456789abcdef0', undefined],
    ['[Image]\n../../etc/passwd', undefined],
    ['[Image]\n/home/u/pic.png', undefined],
  ];
  it.each(cases)('%j', (text, src) => {
    expect(imageSrc(text)).toBe(src);
  });
});

describe('row text', () => {
  it('keeps short texts whole and cuts long ones without splitting a pair', () => {
    expect(rowText('short', 10)).toBe('short');
    expect(rowText('abcdefghij', 4)).toBe('abcd');
    expect(rowText('abc😀def', 4)).toBe('abc');
    expect(rowText('ab😀def', 4)).toBe('ab😀');
  });
});
