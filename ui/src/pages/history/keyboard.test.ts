import { describe, expect, it } from 'vitest';
import { decideDialogKey, decideKey, type KeyAction, type KeyContext } from './keyboard';

const base: KeyContext = {
  searchFocused: false,
  controlFocused: false,
  slotKeys: new Set(['1', 'a', 'p']),
  visibleIds: [30, 20, 10],
  selectedId: null,
};

interface Case {
  name: string;
  key: string;
  mods?: { ctrl?: boolean; alt?: boolean; meta?: boolean };
  ctx?: Partial<KeyContext>;
  action: KeyAction;
  prevent: boolean;
}

const cases: Case[] = [
  { name: 'Escape hides', key: 'Escape', action: { kind: 'hide' }, prevent: true },
  { name: 'Escape hides from the search box', key: 'Escape', ctx: { searchFocused: true }, action: { kind: 'hide' }, prevent: true },
  { name: '/ outside the search focuses it', key: '/', action: { kind: 'focusSearch' }, prevent: true },
  { name: '/ in the search is typed', key: '/', ctx: { searchFocused: true }, action: { kind: 'none' }, prevent: false },
  { name: 'slot digit pastes', key: '1', action: { kind: 'pasteSlot', slot: '1' }, prevent: true },
  { name: 'slot digit pastes in the search', key: '1', ctx: { searchFocused: true }, action: { kind: 'pasteSlot', slot: '1' }, prevent: true },
  { name: 'digit without a slot is typed', key: '2', ctx: { searchFocused: true }, action: { kind: 'none' }, prevent: false },
  { name: '0 is never a slot', key: '0', ctx: { slotKeys: new Set(['0']) }, action: { kind: 'none' }, prevent: false },
  { name: 'slot letter pastes outside the search', key: 'a', action: { kind: 'pasteSlot', slot: 'a' }, prevent: true },
  { name: 'slot letter is typed in the search', key: 'a', ctx: { searchFocused: true }, action: { kind: 'none' }, prevent: false },
  { name: 'Shift letter never pastes', key: 'A', action: { kind: 'none' }, prevent: false },
  { name: 'Ctrl digit never pastes', key: '1', mods: { ctrl: true }, action: { kind: 'none' }, prevent: false },
  { name: 'Alt letter never pastes', key: 'a', mods: { alt: true }, action: { kind: 'none' }, prevent: false },
  { name: 'Meta digit never pastes', key: '1', mods: { meta: true }, action: { kind: 'none' }, prevent: false },
  { name: 'slot p wins over pin', key: 'p', ctx: { selectedId: 20 }, action: { kind: 'pasteSlot', slot: 'p' }, prevent: true },
  { name: 'p pins without a slot p', key: 'p', ctx: { selectedId: 20, slotKeys: new Set() }, action: { kind: 'pin', id: 20 }, prevent: true },
  { name: 'Ctrl+p still pins', key: 'p', mods: { ctrl: true }, ctx: { selectedId: 20 }, action: { kind: 'pin', id: 20 }, prevent: true },
  { name: 'p in the search is typed', key: 'p', ctx: { selectedId: 20, slotKeys: new Set(), searchFocused: true }, action: { kind: 'none' }, prevent: false },
  { name: 'p with nothing selected', key: 'p', ctx: { slotKeys: new Set() }, action: { kind: 'none' }, prevent: false },
  { name: 'Delete deletes the selection', key: 'Delete', ctx: { selectedId: 10 }, action: { kind: 'delete', id: 10 }, prevent: true },
  { name: 'Backspace deletes the selection', key: 'Backspace', ctx: { selectedId: 10 }, action: { kind: 'delete', id: 10 }, prevent: true },
  { name: 'Delete in the search edits it', key: 'Delete', ctx: { selectedId: 10, searchFocused: true }, action: { kind: 'none' }, prevent: false },
  { name: 'Delete with nothing selected', key: 'Delete', action: { kind: 'none' }, prevent: false },
  { name: 'Delete with an empty list', key: 'Delete', ctx: { selectedId: 10, visibleIds: [] }, action: { kind: 'none' }, prevent: false },
  { name: 'ArrowDown from nothing', key: 'ArrowDown', action: { kind: 'select', id: 30 }, prevent: true },
  { name: 'ArrowDown moves on', key: 'ArrowDown', ctx: { selectedId: 30 }, action: { kind: 'select', id: 20 }, prevent: true },
  { name: 'ArrowDown stops at the last', key: 'ArrowDown', ctx: { selectedId: 10 }, action: { kind: 'select', id: 10 }, prevent: true },
  { name: 'ArrowDown from a hidden selection', key: 'ArrowDown', ctx: { selectedId: 99 }, action: { kind: 'select', id: 30 }, prevent: true },
  { name: 'ArrowUp from nothing', key: 'ArrowUp', action: { kind: 'select', id: 10 }, prevent: true },
  { name: 'ArrowUp moves back', key: 'ArrowUp', ctx: { selectedId: 10 }, action: { kind: 'select', id: 20 }, prevent: true },
  { name: 'ArrowUp stops at the first', key: 'ArrowUp', ctx: { selectedId: 30 }, action: { kind: 'select', id: 30 }, prevent: true },
  { name: 'ArrowUp from a hidden selection', key: 'ArrowUp', ctx: { selectedId: 99 }, action: { kind: 'select', id: 30 }, prevent: true },
  { name: 'arrows do nothing on an empty list', key: 'ArrowDown', ctx: { visibleIds: [] }, action: { kind: 'none' }, prevent: false },
  { name: 'Enter chooses', key: 'Enter', ctx: { selectedId: 20 }, action: { kind: 'choose', id: 20 }, prevent: true },
  { name: 'Enter in the search chooses', key: 'Enter', ctx: { selectedId: 20, searchFocused: true }, action: { kind: 'choose', id: 20 }, prevent: true },
  { name: 'Enter on a focused button is the button\'s', key: 'Enter', ctx: { selectedId: 20, controlFocused: true }, action: { kind: 'none' }, prevent: false },
  { name: 'Enter with nothing selected', key: 'Enter', action: { kind: 'none' }, prevent: false },
  { name: 'Enter with a hidden selection', key: 'Enter', ctx: { selectedId: 99 }, action: { kind: 'none' }, prevent: false },
  { name: 'other keys keep their default', key: 'x', action: { kind: 'none' }, prevent: false },
];

describe('decideKey', () => {
  it.each(cases)('$name', (c) => {
    const decision = decideKey(
      { key: c.key, ctrlKey: !!c.mods?.ctrl, altKey: !!c.mods?.alt, metaKey: !!c.mods?.meta },
      { ...base, ...c.ctx },
    );
    expect(decision.action).toEqual(c.action);
    expect(decision.preventDefault).toBe(c.prevent);
  });
});

describe('decideDialogKey', () => {
  // key, Shift, focused button, the dialog's own key, default prevented, button focused next
  const cases: [string, boolean, number | null, boolean, boolean, number | null][] = [
    ['Tab', false, null, true, true, 0],
    ['Tab', true, null, true, true, 1],
    ['Tab', false, 0, true, true, 1],
    ['Tab', false, 1, true, true, 0],
    ['Tab', true, 0, true, true, 1],
    ['Tab', true, 1, true, true, 0],
    ['Enter', false, 1, true, false, null],
    [' ', false, 0, true, false, null],
    // Escape is the page's: it hides the window with the request open.
    ['Escape', false, 0, false, false, null],
    ['Escape', false, null, false, false, null],
    // Nothing else reaches the list behind the dialog.
    ['Enter', false, null, true, false, null],
    [' ', false, null, true, false, null],
    ['1', false, 0, true, false, null],
    ['a', false, null, true, false, null],
    ['/', false, 0, true, false, null],
    ['Delete', false, 1, true, false, null],
    ['ArrowDown', false, null, true, false, null],
  ];
  it.each(cases)('%j shift=%s on button %s', (key, shift, focused, own, prevent, next) => {
    expect(decideDialogKey(key, shift, focused, 2)).toEqual({ own, preventDefault: prevent, focusButton: next });
  });
});
