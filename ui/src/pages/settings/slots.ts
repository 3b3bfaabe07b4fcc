// The quick-slot editors and what Save sends for them.

import type { QuickSlot } from '$lib/records';

export type { QuickSlot };

export interface SlotEdit {
  name: string;
  content: string;
}

export type SlotEdits = Record<string, SlotEdit>;

export const SLOT_KEYS: readonly string[] = [...'123456789abcdefghijklmnopqrstuvwxyz'];
export const DIGIT_KEYS = SLOT_KEYS.slice(0, 9);
export const LETTER_KEYS = SLOT_KEYS.slice(9);

// The editors' texts for the program's answer: all 35 keys, empty where no slot is set.
export function editsFromSlots(slots: QuickSlot[]): SlotEdits {
  const edits: SlotEdits = {};
  for (const key of SLOT_KEYS) {
    const s = slots.find((q) => q.slot === key);
    edits[key] = { name: s?.name ?? '', content: s?.content ?? '' };
  }
  return edits;
}

export type SlotCommand =
  | { command: 'set_quick_slot'; args: { slot: string; name: string; content: string } }
  | { command: 'clear_quick_slot'; args: { slot: string } };

// The command that saves one editor: a blank content clears the slot, anything else
// sets it with trimmed texts and "Slot <key>" for a blank label.
export function slotCommand(key: string, edit: SlotEdit): SlotCommand {
  const content = edit.content.trim();
  if (content === '') return { command: 'clear_quick_slot', args: { slot: key } };
  const name = edit.name.trim() || `Slot ${key}`;
  return { command: 'set_quick_slot', args: { slot: key, name, content } };
}

// What Save sends, in key order: only the slots whose editors differ from what the
// program last reported, so a slot that an MCP client set meanwhile is not wiped by a
// Save that never touched it.
export function slotCommandsForSave(edits: SlotEdits, reported: QuickSlot[]): SlotCommand[] {
  const baseline = editsFromSlots(reported);
  const out: SlotCommand[] = [];
  for (const key of SLOT_KEYS) {
    const edit = edits[key];
    if (!edit) continue;
    const before = baseline[key];
    if (edit.name === before.name && edit.content === before.content) continue;
    out.push(slotCommand(key, edit));
  }
  return out;
}
