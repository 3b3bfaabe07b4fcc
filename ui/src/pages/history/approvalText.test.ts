import { describe, expect, test } from 'vitest';
import { textSize, visibleSegments } from './approvalText';

function shown(text: string): string {
  return visibleSegments(text)
    .map((s) => (s.mark ? `[${s.text}]` : s.text))
    .join('');
}

describe('approval text', () => {
  test.each([
    ['plain', 'echo hello', 'echo hello'],
    ['trailing newline', 'ls\n', 'ls[↵\n]'],
    ['tabs and CR LF', 'a\tb\r\nc', 'a[⇥\t]b[␍↵\n]c'],
    ['escape and NUL', '\u001b[2J\u0000x', '[␛][2J[␀]x'],
    ['delete and a C1 control', 'a\u007fb\u0085c', 'a[␡]b[⟨U+0085⟩]c'],
    ['direction override', 'abc\u202Efed', 'abc[⟨U+202E⟩]fed'],
    ['zero width and BOM', 'a\u200Bb\uFEFF', 'a[⟨U+200B⟩]b[⟨U+FEFF⟩]'],
    ['line separator', 'a\u2028b', 'a[⟨U+2028⟩\n]b'],
    ['astral characters stay whole', '😀\n😀', '😀[↵\n]😀'],
    ['many spaces are kept', 'x' + ' '.repeat(60) + ';', 'x' + ' '.repeat(60) + ';'],
  ])('%s', (_name, text, expected) => {
    expect(shown(text)).toBe(expected);
  });

  test.each([
    ['', 0, 0],
    ['one line', 8, 1],
    ['ends with a newline\n', 20, 2],
    ['a\r\nb\rc\nd', 8, 4],
    ['😀😀', 2, 1],
  ])('size of %j', (text, chars, lines) => {
    expect(textSize(text)).toEqual({ chars, lines });
  });
});
