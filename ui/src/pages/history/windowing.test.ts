import { describe, expect, it } from 'vitest';
import { estimatedRowHeight, rowOffsets, scrollToReveal, visibleRange } from './windowing';

describe('windowed list geometry', () => {
  it('stacks rows with a 2 px gap', () => {
    expect([...rowOffsets([42, 50, 78])]).toEqual([0, 44, 96, 174]);
    expect([...rowOffsets([])]).toEqual([0]);
  });

  it('estimates heights by kind', () => {
    expect(estimatedRowHeight('[Image]\nabc')).toBe(78);
    expect(estimatedRowHeight('[Files]\n/a')).toBe(50);
    expect(estimatedRowHeight('hello')).toBe(42);
  });

  const offsets = rowOffsets(new Array(1000).fill(42)); // each row 44 px apart
  const cases: [number, number, number, number, number][] = [
    [0, 440, 0, 0, 11],
    [0, 440, 2, 0, 13],
    [44 * 100, 440, 0, 100, 111],
    [44 * 100 + 10, 440, 3, 97, 114],
    [44 * 995, 440, 2, 993, 1000],
    [-50, 440, 0, 0, 9],
    [0, 0, 0, 0, 1],
  ];
  it.each(cases)('scrollTop %i, viewport %i, overscan %i', (top, height, overscan, start, end) => {
    expect(visibleRange(offsets, top, height, overscan)).toEqual({ start, end });
  });

  it('draws nothing for an empty list', () => {
    expect(visibleRange(rowOffsets([]), 0, 400)).toEqual({ start: 0, end: 0 });
  });

  const reveal: [number, number, number, number, number | null][] = [
    [100, 142, 0, 400, null],
    [100, 142, 120, 400, 100],
    [500, 542, 0, 400, 142],
    [358, 400, 0, 400, null],
    [358, 401, 0, 400, 1],
  ];
  it.each(reveal)('reveal %i-%i from %i in %i', (top, bottom, scrollTop, height, expected) => {
    expect(scrollToReveal(top, bottom, scrollTop, height)).toBe(expected);
  });
});
