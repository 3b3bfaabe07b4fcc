import { describe, expect, it } from 'vitest';
import { singleRead } from './singleRead';

// A read that the test ends by hand, to hold it under way.
function heldReads() {
  const ends: (() => void)[] = [];
  const read = () => new Promise<void>((resolve) => ends.push(resolve));
  return { ends, read };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('singleRead', () => {
  it('runs asks made during a read as one more read after it', async () => {
    const { ends, read } = heldReads();
    const ask = singleRead(read);
    ask();
    for (let i = 0; i < 20; i++) ask();
    expect(ends.length).toBe(1);
    ends[0]();
    await settle();
    expect(ends.length).toBe(2);
    ends[1]();
    await settle();
    expect(ends.length).toBe(2);
    // Idle again: the next ask reads at once.
    ask();
    expect(ends.length).toBe(3);
  });

  it('goes on after a failed read', async () => {
    let calls = 0;
    let fail: (() => void) | undefined;
    const ask = singleRead(() => {
      calls++;
      return new Promise<void>((_, reject) => (fail = () => reject(new Error('refused'))));
    });
    ask();
    ask();
    fail?.();
    await settle();
    expect(calls).toBe(2);
  });
});
