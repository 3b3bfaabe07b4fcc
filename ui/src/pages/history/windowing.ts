// Geometry of the windowed list: only the rows that meet the visible part of the list
// (plus a few either side) are drawn. Row heights are measured once drawn; rows not
// drawn yet count with an estimate by their kind.

import { FILES_MARKER, IMAGE_MARKER } from './detectKind';

export const ROW_GAP = 2;
export const OVERSCAN_ROWS = 6;

export function estimatedRowHeight(text: string): number {
  if (text.charCodeAt(0) !== 0x5b /* "[" */) return 42;
  if (text.startsWith(IMAGE_MARKER)) return 78;
  if (text.startsWith(FILES_MARKER)) return 50;
  return 42;
}

// offsets[i] is the top of row i; offsets[count] is the height of all rows.
export function rowOffsets(heights: ArrayLike<number>): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  let y = 0;
  for (let i = 0; i < heights.length; i++) {
    offsets[i] = y;
    y += heights[i] + (i + 1 < heights.length ? ROW_GAP : 0);
  }
  offsets[heights.length] = y;
  return offsets;
}

// Index of the last row whose top is at or above y (0 when y is above every row).
function rowAt(offsets: Float64Array, count: number, y: number): number {
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export interface RowRange {
  start: number;
  end: number;
}

export function visibleRange(
  offsets: Float64Array,
  scrollTop: number,
  viewportHeight: number,
  overscan: number = OVERSCAN_ROWS,
): RowRange {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const first = rowAt(offsets, count, Math.max(0, scrollTop));
  const last = rowAt(offsets, count, scrollTop + Math.max(viewportHeight, 0));
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + 1 + overscan) };
}

// The scroll position that brings [top, bottom) fully into view with the least movement,
// or null when it is in view already.
export function scrollToReveal(
  top: number,
  bottom: number,
  scrollTop: number,
  viewportHeight: number,
): number | null {
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewportHeight) return Math.max(0, bottom - viewportHeight);
  return null;
}
