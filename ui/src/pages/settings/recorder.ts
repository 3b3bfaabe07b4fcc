// The shortcut recorder's reading of one key press. The key is named as the web view
// names it in the user's layout (KeyboardEvent.key), not by its place on the keyboard:
// on a German keyboard the key that types "z" records "Ctrl+Z". Whether the program can
// register the text is its own answer on Save.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type RecorderStep =
  | { kind: 'stop' } // Escape: recording ends, the shortcut stays
  | { kind: 'wait' } // a modifier alone, or a key without a modifier: recording goes on
  | { kind: 'recorded'; shortcut: string };

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

// One character in upper case, any other name as the web view gives it ("F5", "ArrowUp").
// A character whose upper case is more than one ("ß") stays as it is.
export function shortcutKeyName(key: string): string {
  if ([...key].length !== 1) return key;
  const upper = key.toUpperCase();
  return [...upper].length === 1 ? upper : key;
}

export function readKeyPress(e: KeyPress): RecorderStep {
  if (e.key === 'Escape') return { kind: 'stop' };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.shiftKey) parts.push('Shift');
  if (e.altKey) parts.push('Alt');
  if (e.metaKey) parts.push('Meta');
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'wait' };
  if (parts.length === 0) return { kind: 'wait' };
  parts.push(shortcutKeyName(e.key));
  return { kind: 'recorded', shortcut: parts.join('+') };
}
