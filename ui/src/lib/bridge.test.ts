import { afterEach, describe, expect, test, vi } from 'vitest';
import { applyAnswerDelta, applyListDelta, invokeList, invokeText } from './bridge';

// The program's side of the message handler, scripted per test: each call gets the next reply.
function program(replies: unknown[]): { calls: Record<string, unknown>[] } {
  const calls: Record<string, unknown>[] = [];
  (globalThis as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      tovarine: {
        postMessage: async (message: string) => {
          calls.push(JSON.parse(message) as Record<string, unknown>);
          return replies.shift();
        },
      },
    },
  };
  return { calls };
}

// The page scheme's answers: a text as JSON, bytes as the gzip stream the program sends.
function served(answers: Record<string, string | ArrayBuffer>): void {
  vi.stubGlobal('fetch', async (address: string) => {
    const body = answers[address];
    if (body === undefined) return new Response('', { status: 404 });
    const type = typeof body === 'string' ? 'application/json; charset=utf-8' : 'application/gzip';
    return new Response(body, { headers: { 'Content-Type': type } });
  });
}

async function gzipped(text: string): Promise<ArrayBuffer> {
  const stream = (new Response(text).body as ReadableStream<BufferSource>).pipeThrough(new CompressionStream('gzip'));
  return new Response(stream).arrayBuffer();
}

afterEach(() => vi.unstubAllGlobals());

describe('a large answer as the difference from the one before', () => {
  test('made from the base the page holds, which it names in its next call', async () => {
    const whole = '[{"id":1,"text":"\u2588 one 😀"}]';
    const { calls } = program([
      { answer: '/_answer/1', number: 4 },
      { delta: JSON.stringify({ base_length: whole.length, parts: ['[{"id":2,"text":"two"},', [1, whole.length]] }), number: 5 },
      { answer: '/_answer/3', delta: true, number: 6 },
    ]);
    const next = '[{"id":2,"text":"two"},{"id":1,"text":"\u2588 one 😀"}]';
    served({
      '/_answer/1': whole,
      '/_answer/3': JSON.stringify({ base_length: next.length, parts: [[0, next.length]] }),
    });
    expect(await invokeText('get_history')).toBe(whole);
    expect(calls[0].base).toBeUndefined();
    expect(await invokeText('get_history')).toBe(next);
    expect(calls[1].base).toBe(4);
    const same = await invokeText('get_history');
    expect(same).toBe(next);
    expect(calls[2].base).toBe(5);
  });

  test('one that does not fit the base held is asked for again whole', async () => {
    const { calls } = program([
      { answer: '/_answer/1', number: 1 },
      { delta: JSON.stringify({ base_length: 999, parts: [[0, 3]] }), number: 2 },
      { answer: '/_answer/2', number: 3 },
    ]);
    served({ '/_answer/1': '[1]', '/_answer/2': '[2]' });
    expect(await invokeText('get_stats')).toBe('[1]');
    expect(await invokeText('get_stats')).toBe('[2]');
    expect(calls.map((c) => c.base)).toEqual([undefined, 1, undefined]);
  });

  test('a compressed answer and a compressed difference are expanded before use', async () => {
    const whole = JSON.stringify(Array.from({ length: 500 }, (_, i) => ({ id: i, text: `entry ${i} \u2588 😀` })));
    const next = '[{"id":9999,"text":"new"},' + whole.slice(1);
    program([
      { answer: '/_answer/1', number: 1 },
      { answer: '/_answer/2', delta: true, number: 2 },
    ]);
    served({
      '/_answer/1': await gzipped(whole),
      '/_answer/2': await gzipped(JSON.stringify({ base_length: whole.length, parts: ['[{"id":9999,"text":"new"},', [1, whole.length]] })),
    });
    expect(await invokeText('get_history')).toBe(whole);
    expect(await invokeText('get_history')).toBe(next);
  });

  test('an answer that cannot be fetched fails the call', async () => {
    program([{ answer: '/_answer/7', number: 1 }]);
    served({});
    await expect(invokeText('get_history')).rejects.toMatch('could not be read');
  });

  test('parts out of the base are refused', () => {
    expect(applyAnswerDelta('abc', JSON.stringify({ base_length: 3, parts: [[0, 4]] }))).toBeUndefined();
    expect(applyAnswerDelta('abc', JSON.stringify({ base_length: 3, parts: [[2, 1]] }))).toBeUndefined();
    expect(applyAnswerDelta('abc', 'not json')).toBeUndefined();
    expect(applyAnswerDelta('abc', JSON.stringify({ base_length: 3, parts: ['x', [1, 3]] }))).toBe('xbc');
  });
});

describe('a list answer kept as the list and changed by whole elements', () => {
  const entry = (id: number, text: string, pinned = false) => ({ id, text, pinned, created_at: 1700000000 + id, tags: [] as string[] });
  const whole = [entry(3, 'c \u2588 😀', true), entry(2, 'b'), entry(1, 'a')];

  test('the same list for an unchanged answer, and one that shares the unchanged entries for a change', async () => {
    const { calls } = program([
      { answer: '/_answer/1', number: 4 },
      { delta: JSON.stringify({ base_count: 3, parts: [[0, 3]] }), number: 5 },
      { delta: JSON.stringify({ base_count: 3, parts: [[0, 1], { add: [entry(4, 'd')] }, [1, 2]] }), number: 6 },
    ]);
    served({ '/_answer/1': JSON.stringify(whole) });
    const first = await invokeList<ReturnType<typeof entry>>('get_history');
    expect(first).toEqual(whole);
    expect(calls[0]).toMatchObject({ cmd: 'get_history', elements: true });
    expect(calls[0].base).toBeUndefined();
    expect(await invokeList('get_history')).toBe(first);
    expect(calls[1].base).toBe(4);
    const changed = await invokeList<ReturnType<typeof entry>>('get_history');
    expect(calls[2].base).toBe(5);
    expect(changed).toEqual([whole[0], entry(4, 'd'), whole[1]]);
    expect(changed[0]).toBe(first[0]);
    expect(changed[2]).toBe(first[1]);
  });

  test('a small answer comes in the reply itself, the same list when equal to the last; one that is not a list is empty', async () => {
    const text = JSON.stringify(whole);
    program(['null', '{"id":1}', '[]', text, (' ' + text).slice(1), JSON.stringify([whole[1]])]);
    expect(await invokeList('get_stats')).toEqual([]);
    expect(await invokeList('get_stats')).toEqual([]);
    expect(await invokeList('get_stats')).toEqual([]);
    const list = await invokeList('get_stats');
    expect(list).toEqual(whole);
    // The same text again, even as a different string: the same list.
    expect(await invokeList('get_stats')).toBe(list);
    expect(await invokeList('get_stats')).toEqual([whole[1]]);
  });

  test('a difference that does not fit the list held is asked for again whole, by address and compressed', async () => {
    const { calls } = program([
      { answer: '/_answer/1', number: 1 },
      { answer: '/_answer/2', delta: true, number: 2 },
      { answer: '/_answer/3', number: 3 },
    ]);
    served({
      '/_answer/1': await gzipped(JSON.stringify(whole)),
      '/_answer/2': await gzipped(JSON.stringify({ base_count: 7, parts: [[0, 7]] })),
      '/_answer/3': JSON.stringify([entry(9, 'z')]),
    });
    expect(await invokeList('get_log')).toEqual(whole);
    expect(await invokeList('get_log')).toEqual([entry(9, 'z')]);
    expect(calls.map((c) => c.base)).toEqual([undefined, 1, undefined]);
  });

  test('parts out of the base or of no known kind are refused', () => {
    const base = [1, 2, 3];
    expect(applyListDelta(base, JSON.stringify({ base_count: 3, parts: [[0, 4]] }))).toBeUndefined();
    expect(applyListDelta(base, JSON.stringify({ base_count: 3, parts: [[2, 1]] }))).toBeUndefined();
    expect(applyListDelta(base, JSON.stringify({ base_count: 3, parts: ['x'] }))).toBeUndefined();
    expect(applyListDelta(base, JSON.stringify({ base_count: 2, parts: [[0, 2]] }))).toBeUndefined();
    expect(applyListDelta(base, 'not json')).toBeUndefined();
    expect(applyListDelta(base, JSON.stringify({ base_count: 3, parts: [] }))).toEqual([]);
    expect(applyListDelta(base, JSON.stringify({ base_count: 3, parts: [[2, 3], { add: [7] }, [0, 1]] }))).toEqual([3, 7, 1]);
  });
});
