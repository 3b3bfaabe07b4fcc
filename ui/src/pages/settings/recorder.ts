// The shortcut recorder's reading of one key press. Keys are named by the physical key
// (KeyboardEvent.code), so Shift+1 records "Shift+1" rather than "Shift+!", and only
// keys the program's global shortcut can take are recorded.

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type RecorderStep =
  | { kind: 'stop' } // Escape: recording ends, the shortcut stays
  | { kind: 'wait' } // a modifier alone, or a key without a modifier: recording goes on
  | { kind: 'refused'; key: string } // a key the program cannot register: recording goes on
  | { kind: 'recorded'; shortcut: string };

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

// The key part of a shortcut text for a physical key, or null when the program's
// grammar has no name for it.
export function shortcutKeyName(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-2])$/.exec(code);
  if (m) return `F${m[1]}`;
  if (code === 'Tab' || code === 'Space') return code;
  return null;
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
  const name = shortcutKeyName(e.code);
  if (name === null) return { kind: 'refused', key: e.key === ' ' ? 'Space' : e.key || e.code };
  parts.push(name);
  return { kind: 'recorded', shortcut: parts.join('+') };
}
