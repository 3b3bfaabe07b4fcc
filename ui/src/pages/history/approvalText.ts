// The text an approval is asked for, shown so that nothing in it can hide: line
// breaks, tabs and other control or invisible characters appear as marks of their own.

export interface TextSegment {
  text: string;
  mark: boolean; // a visible stand-in (with any real line break it stands for)
}

// Invisible characters that can hide or reorder what is shown: zero-width and
// direction marks, bidirectional overrides and isolates, the byte-order mark.
function isInvisible(code: number): boolean {
  return (
    (code >= 0x200b && code <= 0x200f) ||
    (code >= 0x202a && code <= 0x202e) ||
    (code >= 0x2060 && code <= 0x2069) ||
    code === 0xfeff ||
    code === 0x00ad ||
    code === 0x061c
  );
}

function hex(code: number): string {
  return code.toString(16).toUpperCase().padStart(4, '0');
}

// The visible form of one character, or null when it shows as itself.
function markFor(ch: string): string | null {
  const code = ch.codePointAt(0) ?? 0;
  if (ch === '\n') return '↵\n';
  if (ch === '\t') return '⇥\t';
  if (ch === '\r') return '␍';
  if (code < 0x20) return String.fromCodePoint(0x2400 + code); // ␀ … ␟
  if (code === 0x7f) return '␡';
  if (code >= 0x80 && code <= 0x9f) return `⟨U+${hex(code)}⟩`;
  if (code === 0x2028 || code === 0x2029) return `⟨U+${hex(code)}⟩\n`;
  if (isInvisible(code)) return `⟨U+${hex(code)}⟩`;
  return null;
}

// Runs of plain text and runs of marks, in order.
export function visibleSegments(text: string): TextSegment[] {
  const out: TextSegment[] = [];
  for (const ch of text) {
    const mark = markFor(ch);
    const piece = mark ?? ch;
    const last = out[out.length - 1];
    if (last && last.mark === (mark !== null)) last.text += piece;
    else out.push({ text: piece, mark: mark !== null });
  }
  return out;
}

// Characters as the program counts them (code points), and lines as a terminal sees them.
export function textSize(text: string): { chars: number; lines: number } {
  let chars = 0;
  for (const _ of text) chars++;
  const lines = text === '' ? 0 : text.split(/\r\n|\r|\n/).length;
  return { chars, lines };
}
