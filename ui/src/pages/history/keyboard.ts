// What one key press on the history page does. The decision is kept apart from the DOM so
// that the page component only carries it out.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export interface KeyContext {
  searchFocused: boolean;
  // One of the page's own controls other than the search box has the keyboard focus (a
  // row's button, a chip, the title bar's buttons): Enter is that control's.
  controlFocused: boolean;
  slotKeys: ReadonlySet<string>;
  visibleIds: readonly number[];
  selectedId: number | null;
}

export type KeyAction =
  | { kind: 'none' }
  | { kind: 'hide' }
  | { kind: 'focusSearch' }
  | { kind: 'pasteSlot'; slot: string }
  | { kind: 'delete'; id: number }
  | { kind: 'pin'; id: number }
  | { kind: 'select'; id: number }
  | { kind: 'choose'; id: number };

export interface KeyDecision {
  action: KeyAction;
  preventDefault: boolean;
}

const NOTHING: KeyDecision = { action: { kind: 'none' }, preventDefault: false };

function act(action: KeyAction, preventDefault = true): KeyDecision {
  return { action, preventDefault };
}

export function decideKey(press: KeyPress, ctx: KeyContext): KeyDecision {
  const { key } = press;
  // Keys that hide the window count as handled: the web view hands a key the page left
  // alone back to the window, and one handed back after the window hid swallows the first
  // key of the next showing.
  if (key === 'Escape') return act({ kind: 'hide' });
  if (key === '/' && !ctx.searchFocused) return act({ kind: 'focusSearch' });

  if (!press.ctrlKey && !press.altKey && !press.metaKey) {
    // Digits paste their slot even while typing a search, so they are never typed there.
    if (/^[1-9]$/.test(key) && ctx.slotKeys.has(key)) return act({ kind: 'pasteSlot', slot: key });
    if (/^[a-z]$/.test(key) && !ctx.searchFocused && ctx.slotKeys.has(key)) {
      return act({ kind: 'pasteSlot', slot: key });
    }
  }

  const ids = ctx.visibleIds;
  if (ids.length === 0) return NOTHING;
  const selected = ctx.selectedId;

  if ((key === 'Delete' || key === 'Backspace') && !ctx.searchFocused && selected !== null) {
    return act({ kind: 'delete', id: selected });
  }
  if (key === 'p' && !ctx.searchFocused && selected !== null) return act({ kind: 'pin', id: selected });

  if (key === 'ArrowDown') {
    const i = selected === null ? -1 : ids.indexOf(selected);
    return act({ kind: 'select', id: ids[Math.min(i + 1, ids.length - 1)] });
  }
  if (key === 'ArrowUp') {
    const i = selected === null ? ids.length : ids.indexOf(selected);
    return act({ kind: 'select', id: ids[Math.max(i - 1, 0)] });
  }
  // Choosing by Enter belongs to the search box and the list; a focused button does its
  // own action on Enter, as it does on Space.
  if (key === 'Enter' && !ctx.controlFocused && selected !== null && ids.includes(selected)) {
    return act({ kind: 'choose', id: selected });
  }
  return NOTHING;
}

// Keys while the approval dialog is open. It holds the keyboard: Tab and Shift+Tab move
// between its buttons, Enter and Space on a focused button press it (their default), and
// no other key reaches the list behind it, so that letters are not typed into the search
// and Enter does not choose an entry behind the overlay. Escape still goes on to the page
// and hides the window, the request staying open.
export interface DialogKeyDecision {
  // The key is the dialog's: the page's handler does not see it.
  own: boolean;
  preventDefault: boolean;
  focusButton: number | null;
}

export function decideDialogKey(
  key: string,
  shiftKey: boolean,
  focusedButton: number | null,
  buttonCount: number,
): DialogKeyDecision {
  if (key === 'Escape') return { own: false, preventDefault: false, focusButton: null };
  if (key === 'Tab') {
    let next: number;
    if (focusedButton === null) next = shiftKey ? buttonCount - 1 : 0;
    else next = (focusedButton + (shiftKey ? buttonCount - 1 : 1)) % buttonCount;
    return { own: true, preventDefault: true, focusButton: next };
  }
  return { own: true, preventDefault: false, focusButton: null };
}
