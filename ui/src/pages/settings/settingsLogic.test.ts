import { describe, expect, it, vi } from 'vitest';
import { readKeyPress, type KeyPress } from './recorder';
import { limitDown, limitUp, parseLimit, parsePort } from './fields';
import { editsFromSlots, slotCommand, slotCommandsForSave } from './slots';
import { buildClientConfig, buildMaskedConfig, TOKEN_MASK } from './clientConfig';
import { typeDistribution } from './stats';
import { appSuggestions, fileNameOf, normalizeAppName } from './excludedApps';
import { MessageLine, type Message } from './messages';

function press(code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress & { code: string } {
  return { code, key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods };
}

describe('shortcut recorder', () => {
  const ctrl = { ctrlKey: true };
  const ctrlShift = { ctrlKey: true, shiftKey: true };
  // Layout, what was pressed (the physical key and the key the layout gives it), and what
  // is recorded: always the layout's key, never the physical one.
  it.each([
    ['us', 'Ctrl+Shift+V', press('KeyV', 'V', ctrlShift), { kind: 'recorded', shortcut: 'Ctrl+Shift+V' }],
    ['us', 'Alt+F5', press('F5', 'F5', { altKey: true }), { kind: 'recorded', shortcut: 'Alt+F5' }],
    ['us', 'Shift+1', press('Digit1', '!', { shiftKey: true }), { kind: 'recorded', shortcut: 'Shift+!' }],
    ['us', 'Ctrl+Space', press('Space', ' ', ctrl), { kind: 'recorded', shortcut: 'Ctrl+ ' }],
    ['us', 'all modifiers in order', press('KeyK', 'k', { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }),
      { kind: 'recorded', shortcut: 'Ctrl+Shift+Alt+Meta+K' }],
    ['us', 'Ctrl+Tab', press('Tab', 'Tab', ctrl), { kind: 'recorded', shortcut: 'Ctrl+Tab' }],
    ['us', 'Ctrl+Shift+Alt+ArrowUp', press('ArrowUp', 'ArrowUp', { ctrlKey: true, shiftKey: true, altKey: true }),
      { kind: 'recorded', shortcut: 'Ctrl+Shift+Alt+ArrowUp' }],
    ['us', 'Ctrl+Enter', press('Enter', 'Enter', ctrl), { kind: 'recorded', shortcut: 'Ctrl+Enter' }],
    ['us', 'Ctrl and a keypad digit', press('Numpad1', '1', ctrl), { kind: 'recorded', shortcut: 'Ctrl+1' }],
    ['de', 'Ctrl+Z', press('KeyY', 'z', ctrl), { kind: 'recorded', shortcut: 'Ctrl+Z' }],
    ['de', 'Ctrl+Y', press('KeyZ', 'y', ctrl), { kind: 'recorded', shortcut: 'Ctrl+Y' }],
    ['de', 'Ctrl+Ö', press('Semicolon', 'ö', ctrl), { kind: 'recorded', shortcut: 'Ctrl+Ö' }],
    ['de', 'Ctrl+ß keeps its one character', press('Minus', 'ß', ctrl), { kind: 'recorded', shortcut: 'Ctrl+ß' }],
    ['de', 'Shift+1', press('Digit1', '!', { shiftKey: true }), { kind: 'recorded', shortcut: 'Shift+!' }],
    ['fr', 'Ctrl+A', press('KeyQ', 'a', ctrl), { kind: 'recorded', shortcut: 'Ctrl+A' }],
    ['fr', 'Ctrl+Q', press('KeyA', 'q', ctrl), { kind: 'recorded', shortcut: 'Ctrl+Q' }],
    ['fr', 'Ctrl on the digit 1 key', press('Digit1', '&', ctrl), { kind: 'recorded', shortcut: 'Ctrl+&' }],
    ['fr', 'Ctrl+Shift on the digit 1 key', press('Digit1', '1', ctrlShift), { kind: 'recorded', shortcut: 'Ctrl+Shift+1' }],
    ['ru', 'Ctrl on the V key', press('KeyV', 'м', ctrl), { kind: 'recorded', shortcut: 'Ctrl+М' }],
    ['us', 'a key alone', press('KeyK', 'k'), { kind: 'wait' }],
    ['us', 'Enter alone', press('Enter', 'Enter'), { kind: 'wait' }],
    ['us', 'a modifier alone', press('ShiftLeft', 'Shift', { shiftKey: true }), { kind: 'wait' }],
    ['us', 'Control while Shift is held', press('ControlLeft', 'Control', ctrlShift), { kind: 'wait' }],
    ['us', 'Escape', press('Escape', 'Escape'), { kind: 'stop' }],
    ['us', 'Escape with modifiers', press('Escape', 'Escape', ctrlShift), { kind: 'stop' }],
  ])('%s: %s', (_layout, _name, event, expected) => {
    expect(readKeyPress(event)).toEqual(expected);
  });
});

describe('number fields', () => {
  it.each([
    ['', 200], ['abc', 200], ['5', 10], ['250000', 100000], ['2.5e3', 10], [' 300', 300], ['-7', 10], ['1500x', 1500],
  ])('limit %j reads %d', (text, value) => {
    expect(parseLimit(text)).toBe(value);
  });
  it('steps within the bounds', () => {
    expect(limitDown(15)).toBe(10);
    expect(limitDown(10)).toBe(10);
    expect(limitUp(99995)).toBe(100000);
    expect(limitUp(100000)).toBe(100000);
  });
  it.each([['', 1024], ['80', 1024], ['70000', 65535], ['47600.9', 47600], ['x', 1024], ['5000', 5000]])(
    'port %j reads %d', (text, value) => {
      expect(parsePort(text)).toBe(value);
    });
});

describe('quick-slot save rule', () => {
  it.each([
    ['blank content clears', { name: 'x', content: ' \n\t ' }, { command: 'clear_quick_slot', args: { slot: '3' } }],
    ['blank label gets a default name', { name: '  ', content: 'word' },
      { command: 'set_quick_slot', args: { slot: '3', name: 'Slot 3', content: 'word' } }],
    ['outer white space trimmed, inner kept', { name: ' Sig ', content: '\n a \n b \n' },
      { command: 'set_quick_slot', args: { slot: '3', name: 'Sig', content: 'a \n b' } }],
  ])('%s', (_n, edit, expected) => {
    expect(slotCommand('3', edit)).toEqual(expected);
  });

  it('sends only the editors that differ from what the program reported', () => {
    const reported = [{ slot: '1', name: 'One', content: 'first' }, { slot: 'b', name: 'Bee', content: 'bee' }];
    const edits = editsFromSlots(reported);
    expect(Object.keys(edits)).toHaveLength(35);
    expect(slotCommandsForSave(edits, reported)).toEqual([]);
    edits['1'] = { name: 'One', content: 'changed' };
    edits['z'] = { name: '', content: 'new' };
    edits['b'] = { name: 'Bee', content: '' };
    expect(slotCommandsForSave(edits, reported)).toEqual([
      { command: 'set_quick_slot', args: { slot: '1', name: 'One', content: 'changed' } },
      { command: 'clear_quick_slot', args: { slot: 'b' } },
      { command: 'set_quick_slot', args: { slot: 'z', name: 'Slot z', content: 'new' } },
    ]);
  });

  it('sends nothing before the first load', () => {
    expect(slotCommandsForSave({}, [])).toEqual([]);
  });
});

describe('client configuration', () => {
  it('is the eleven-line indented text with the full token', () => {
    const text = buildClientConfig(47600, 'abc123');
    expect(text.split('\n')).toHaveLength(11);
    expect(JSON.parse(text)).toEqual({
      mcpServers: { tovarine: { type: 'http', url: 'http://127.0.0.1:47600/mcp', headers: { Authorization: 'Bearer abc123' } } },
    });
    expect(text).toBe(JSON.stringify(JSON.parse(text), null, 2));
  });
  it('masks the token from parts, even when the token also appears elsewhere', () => {
    // A token that is a substring of the address would be masked wrongly by a search.
    const masked = buildMaskedConfig(47600);
    expect(masked).toContain(`"Bearer ${TOKEN_MASK}"`);
    expect(masked).toContain('http://127.0.0.1:47600/mcp');
  });
});

describe('type distribution', () => {
  it('sorts by count and rounds half up', () => {
    expect(typeDistribution({ url: 1, text: 2 }, 3)).toEqual([
      { kind: 'text', count: 2, percent: 67 },
      { kind: 'url', count: 1, percent: 33 },
    ]);
    expect(typeDistribution({ code: 1, text: 1, url: 1 }, 3).map((r) => [r.kind, r.percent])).toEqual([
      ['code', 33], ['text', 33], ['url', 33],
    ]);
    expect(typeDistribution({ text: 1 }, 8)[0].percent).toBe(13);
    expect(typeDistribution({}, 0)).toEqual([]);
  });
});

describe('excluded applications', () => {
  it('normalises names and filters suggestions', () => {
    expect(normalizeAppName('  Chrome  ')).toBe('chrome');
    expect(normalizeAppName('   ')).toBe('');
    expect(appSuggestions(['chrome', 'chromedriver', 'firefox'], ['chrome'], '')).toEqual(['chromedriver', 'firefox']);
    expect(appSuggestions(['chrome', 'firefox'], [], 'FIRE')).toEqual(['firefox']);
    const many = Array.from({ length: 30 }, (_, i) => `app${String(i).padStart(2, '0')}`);
    expect(appSuggestions(many, [], 'app')).toEqual(many.slice(0, 20));
  });
  it('takes the file name of an answered path', () => {
    expect(fileNameOf('/home/u/Downloads/tovarine_export_1.txt')).toBe('tovarine_export_1.txt');
    expect(fileNameOf('C:\\x\\y.json')).toBe('y.json');
    expect(fileNameOf('plain')).toBe('plain');
  });
});

describe('message lines', () => {
  it('never lets a success timer remove a later error', () => {
    vi.useFakeTimers();
    const seen: (Message | null)[] = [];
    const line = new MessageLine((m) => seen.push(m));
    line.success('Exported to a.json');
    vi.advanceTimersByTime(1000);
    line.error('Error: disk full');
    vi.advanceTimersByTime(5000);
    expect(line.current).toEqual({ text: 'Error: disk full', kind: 'error' });
    line.success('Backup saved');
    vi.advanceTimersByTime(3000);
    expect(line.current).toBeNull();
    vi.useRealTimers();
  });
});
