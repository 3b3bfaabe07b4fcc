import { fuzzyMatchLowered } from './fuzzyMatch';
import type { ClipItem } from './types';

// Lower-cased texts are kept per entry id so that a keystroke over a long history does
// not lower-case every text again. A re-read gives new strings: the cached one is used
// only while the text is still equal.
export interface LoweredCache {
  byId: Map<number, { text: string; lowered: string }>;
}

export function createLoweredCache(): LoweredCache {
  return { byId: new Map() };
}

export function loweredText(cache: LoweredCache, item: ClipItem): string {
  const hit = cache.byId.get(item.id);
  if (hit !== undefined && hit.text === item.text) return hit.lowered;
  const lowered = item.text.toLowerCase();
  cache.byId.set(item.id, { text: item.text, lowered });
  return lowered;
}

// Drops the cached texts of entries that are gone, so the cache never outgrows the history.
export function pruneLoweredCache(cache: LoweredCache, history: readonly ClipItem[]): void {
  if (cache.byId.size <= history.length) return;
  const live = new Set<number>();
  for (const item of history) live.add(item.id);
  for (const id of cache.byId.keys()) if (!live.has(id)) cache.byId.delete(id);
}

// The results of the current query's beginnings, so that a keystroke scans no more
// than it needs: typing on searches only the entries that matched the query before it
// (a text that holds the longer query in order also holds its beginning), and Backspace
// finds the shorter query's result already made.
export interface SearchMemo {
  history: readonly ClipItem[] | null;
  // Shortest query first; each one begins the next.
  steps: { loweredQuery: string; matched: readonly ClipItem[] }[];
}

export function createSearchMemo(): SearchMemo {
  return { history: null, steps: [] };
}

function fuzzySearch(
  history: readonly ClipItem[],
  loweredQuery: string,
  cache: LoweredCache,
  memo: SearchMemo | undefined,
): readonly ClipItem[] {
  if (memo === undefined) return history.filter((item) => fuzzyMatchLowered(loweredText(cache, item), loweredQuery));
  if (memo.history !== history) {
    memo.history = history;
    memo.steps = [];
  }
  // Keep the steps that begin this query; the last of them is the narrowest source.
  let kept = 0;
  while (kept < memo.steps.length && loweredQuery.startsWith(memo.steps[kept].loweredQuery)) kept++;
  memo.steps.length = kept;
  const last = kept > 0 ? memo.steps[kept - 1] : undefined;
  if (last !== undefined && last.loweredQuery === loweredQuery) return last.matched;
  const source = last !== undefined ? last.matched : history;
  const matched = source.filter((item) => fuzzyMatchLowered(loweredText(cache, item), loweredQuery));
  memo.steps.push({ loweredQuery, matched });
  return matched;
}

export function visibleEntries(
  history: readonly ClipItem[],
  query: string,
  activeTag: string | null,
  cache: LoweredCache = createLoweredCache(),
  memo?: SearchMemo,
): readonly ClipItem[] {
  const q = query.trim().toLowerCase();
  let list: readonly ClipItem[] = history;
  if (q.length > 0) list = fuzzySearch(history, q, cache, memo);
  if (activeTag !== null) list = list.filter((item) => item.tags.includes(activeTag));
  return list;
}

// Lower-cases the texts of a fresh history a few milliseconds at a time while the page is
// idle, so that the first keystroke after a re-read does not pay for all of them at once.
// The slices are short so that what the page waits for meanwhile (the program's answers
// at start-up, the first show) is held up by a few milliseconds at most.
export function warmLoweredCache(cache: LoweredCache, history: readonly ClipItem[], isCurrent: () => boolean): void {
  const SLICE_MS = 3;
  let next = 0;
  const step = (): void => {
    if (!isCurrent()) return;
    const until = performance.now() + SLICE_MS;
    while (next < history.length) {
      loweredText(cache, history[next++]);
      if (next % 256 === 0 && performance.now() >= until) break;
    }
    if (next < history.length) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

// Plain code-unit comparison, not a locale collation: upper case sorts before lower case.
function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Indexed loops: the first run after a read of 100,000 entries is not yet compiled, and
// there an iterator for every entry's tags cost a hundred milliseconds and more.
export function allTags(history: readonly ClipItem[]): string[] {
  const seen = new Set<string>();
  for (let i = 0; i < history.length; i++) {
    const tags = history[i].tags;
    for (let k = 0; k < tags.length; k++) seen.add(tags[k]);
  }
  return [...seen].sort(compareCodeUnits);
}
