// The page re-reads the history at every show, after every change and on every
// "clip-updated", and most of those answers are the same as the one before. An answer
// whose text equals the last one parsed gives back the same list, so nothing is parsed,
// allocated or redrawn for it (and no garbage of 10,000 entries is left for the
// collector while the window sits open).

import type { ClipItem } from './types';

export interface HistoryAnswerMemo {
  text: string | null;
  items: readonly ClipItem[];
}

export function createHistoryAnswerMemo(): HistoryAnswerMemo {
  return { text: null, items: [] };
}

export function historyFromAnswer(memo: HistoryAnswerMemo, text: string): readonly ClipItem[] {
  if (text === memo.text) return memo.items;
  const value: unknown = JSON.parse(text);
  memo.items = Array.isArray(value) ? (value as ClipItem[]) : [];
  memo.text = text;
  return memo.items;
}
