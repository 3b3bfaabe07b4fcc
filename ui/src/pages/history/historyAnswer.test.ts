import { describe, expect, it } from 'vitest';
import { createHistoryAnswerMemo, historyFromAnswer } from './historyAnswer';

const entry = (id: number, text: string) => ({ id, text, pinned: false, created_at: 1700000000, tags: [] as string[] });

describe('history answers', () => {
  it('gives back the same list for an unchanged answer and a new one for any change', () => {
    const memo = createHistoryAnswerMemo();
    const first = JSON.stringify([entry(2, 'b'), entry(1, 'a')]);
    const list = historyFromAnswer(memo, first);
    expect(list.map((e) => e.id)).toEqual([2, 1]);
    // The same text again, even as a different string object.
    expect(historyFromAnswer(memo, (' ' + first).slice(1))).toBe(list);

    const pinned = JSON.stringify([{ ...entry(2, 'b'), pinned: true }, entry(1, 'a')]);
    const changed = historyFromAnswer(memo, pinned);
    expect(changed).not.toBe(list);
    expect(changed[0].pinned).toBe(true);
    // Back to the first answer: parsed afresh, equal to it.
    const again = historyFromAnswer(memo, first);
    expect(again).not.toBe(changed);
    expect(again).toEqual(list);
  });

  it('reads an answer that is not a list as an empty history', () => {
    const memo = createHistoryAnswerMemo();
    expect(historyFromAnswer(memo, 'null')).toEqual([]);
    expect(historyFromAnswer(memo, '{"id":1}')).toEqual([]);
    expect(historyFromAnswer(memo, '[]')).toEqual([]);
  });
});
