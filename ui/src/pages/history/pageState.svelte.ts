// The one reactive record of the history page. Long lists are held raw (not deeply
// reactive): every re-read replaces them whole, and a deep proxy over 100,000 entries
// would cost more than the list itself. A re-read that changed nothing gives back the
// very same list (the bridge keeps it), and a changed one shares the entries that stayed.

import { allTags, createLoweredCache, createSearchMemo, pruneLoweredCache, visibleEntries, warmLoweredCache } from './filters';
import type { ApprovalRequest, ClipItem, DisplayKind, QuickSlot, Spark, TooltipContent } from './types';

export class HistoryPageState {
  history = $state.raw<readonly ClipItem[]>([]);
  // False until the first read of the history has ended: until then an empty list means
  // "not here yet", not "nothing copied".
  historyArrived = $state(false);
  query = $state('');
  activeTag = $state<string | null>(null);
  selectedId = $state<number | null>(null);
  autoPaste = $state(true);
  language = $state('en');
  entering = $state(false);
  glowKind = $state<DisplayKind>('text');
  flashId = $state<number | null>(null);
  copiedId = $state<number | null>(null);
  particles = $state.raw<readonly Spark[]>([]);
  quickSlots = $state.raw<readonly QuickSlot[]>([]);
  tagEditId = $state<number | null>(null);
  tagText = $state('');
  tooltip = $state.raw<TooltipContent | null>(null);
  tooltipBelow = $state(true);
  tooltipY = $state(0);
  mcpRunning = $state(false);
  mcpHidden = $state.raw<ReadonlySet<number>>(new Set());
  // MCP requests waiting for an answer, in the order they came; the dialog shows the first.
  approvals = $state.raw<readonly ApprovalRequest[]>([]);
  approval = $derived<ApprovalRequest | null>(this.approvals[0] ?? null);

  searchInput: HTMLInputElement | null = null;

  readonly loweredCache = createLoweredCache();
  readonly searchMemo = createSearchMemo();

  visibleEntries = $derived(visibleEntries(this.history, this.query, this.activeTag, this.loweredCache, this.searchMemo));
  allTags = $derived(allTags(this.history));

  // Counts the re-reads: each one computes the drawn rows' ages again, also when it
  // answered the same list.
  historyReads = $state(0);

  setHistory(items: readonly ClipItem[]): void {
    this.historyReads++;
    // The same answer again: the list, its derived lists and its rows stay as they are.
    if (items === this.history) return;
    this.history = items;
    pruneLoweredCache(this.loweredCache, items);
    warmLoweredCache(this.loweredCache, items, () => this.history === items);
  }

  // A new query or tag filter also drops the selection.
  setQuery(query: string): void {
    if (query === this.query) return;
    this.query = query;
    this.selectedId = null;
  }

  setActiveTag(tag: string | null): void {
    if (tag === this.activeTag) return;
    this.activeTag = tag;
    this.selectedId = null;
  }
}
