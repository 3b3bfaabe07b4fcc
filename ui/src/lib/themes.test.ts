import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { applyColorTheme, applyThemeMode, colorThemes, contrastRatio, hexToRgba, resetThemeColors, type CustomColors } from './themes';
import { applyAppearance } from './settings';

let systemDark = true;

beforeEach(() => {
  systemDark = true;
  // jsdom has no media queries; the scheme rule only asks whether dark is preferred.
  window.matchMedia = ((query: string) => ({
    matches: query === '(prefers-color-scheme: dark)' && systemDark,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
});

afterEach(() => {
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
});

const root = () => document.documentElement;
const inline = (name: string) => root().style.getPropertyValue(name);

const variables = [
  '--color-bg', '--color-surface', '--color-surface-2', '--color-border', '--color-border-hover',
  '--color-text', '--color-text-muted', '--color-accent', '--color-accent-hover', '--color-accent-dim',
];

function inlineValues(): Record<string, string> {
  return Object.fromEntries(variables.map((v) => [v, inline(v)]).filter(([, v]) => v !== ''));
}

describe('hexToRgba', () => {
  test.each([
    ['#7c6ff7', 0.85, 'rgba(124,111,247,0.85)'],
    ['#0c0a16', 0.85, 'rgba(12,10,22,0.85)'],
    ['#e8e8ef', 1, 'rgba(232,232,239,1)'],
    ['#7c6ff71a', 0.5, 'rgba(124,111,247,0.5)'],
    ['#FFFFFF', 0.2, 'rgba(255,255,255,0.2)'],
    ['rgba(1,2,3,0.5)', 0.3, 'rgba(1,2,3,0.5)'],
    ['#fff', 0.3, '#fff'],
    ['', 0.3, ''],
  ])('%s at %s', (color, alpha, expected) => {
    expect(hexToRgba(color, alpha)).toBe(expected);
  });
});

describe('applyThemeMode', () => {
  test.each([
    ['dark', true, false],
    ['dark', false, false],
    ['light', true, true],
    ['light', false, true],
    ['system', true, false],
    ['system', false, true],
    ['', false, false],
    ['Light', false, false],
    ['sepia', false, false],
  ])('%s with system dark %s: light %s', (theme, dark, light) => {
    systemDark = dark;
    applyThemeMode(theme);
    expect(root().classList.contains('light')).toBe(light);
  });

  test('switching to light removes the dark surfaces the applier wrote, and only those', () => {
    applyColorTheme('ocean', { textMutedOpacity: 0.45, text: '#cbd5e1' });
    applyThemeMode('light');
    expect(inlineValues()).toEqual({
      '--color-text': '#cbd5e1',
      '--color-text-muted': 'rgba(203,213,225,0.45)',
      '--color-accent': '#0ea5e9',
      '--color-accent-hover': '#38bdf8',
      '--color-accent-dim': '#0ea5e91a',
    });
  });

  test('switching back to dark keeps everything until the applier runs', () => {
    applyThemeMode('light');
    applyColorTheme('rose', { textMutedOpacity: 0.5 });
    const before = inlineValues();
    applyThemeMode('dark');
    expect(root().classList.contains('light')).toBe(false);
    expect(inlineValues()).toEqual(before);
  });
});

const ocean = colorThemes[1];
const midnight = colorThemes[5];

const cases: [string, string, boolean, CustomColors, Record<string, string>][] = [
  ['violet, no custom colours, dark', 'violet', false, { textMutedOpacity: 0.45 }, {
    '--color-bg': 'rgba(12,10,22,0.85)', '--color-surface': '#141120', '--color-surface-2': '#1d1a2e',
    '--color-border': 'rgba(255,255,255,0.08)', '--color-border-hover': 'rgba(255,255,255,0.16)',
    '--color-text-muted': 'rgba(232,232,239,0.45)',
    '--color-accent': '#7c6ff7', '--color-accent-hover': '#9488f9', '--color-accent-dim': '#7c6ff71a',
  }],
  ['unknown theme colours as violet', 'nope', false, { textMutedOpacity: 0.45 }, {
    '--color-bg': 'rgba(12,10,22,0.85)', '--color-surface': '#141120', '--color-surface-2': '#1d1a2e',
    '--color-border': 'rgba(255,255,255,0.08)', '--color-border-hover': 'rgba(255,255,255,0.16)',
    '--color-text-muted': 'rgba(232,232,239,0.45)',
    '--color-accent': '#7c6ff7', '--color-accent-hover': '#9488f9', '--color-accent-dim': '#7c6ff71a',
  }],
  ['empty theme id colours as violet, light', '', true, { textMutedOpacity: 0.45 }, {
    '--color-text-muted': 'rgba(26,26,46,0.45)',
    '--color-accent': '#7c6ff7', '--color-accent-hover': '#9488f9', '--color-accent-dim': '#7c6ff71a',
  }],
  ['midnight keeps its own alphas', 'midnight', false, { textMutedOpacity: 1 }, {
    '--color-bg': 'rgba(4,6,15,0.88)', '--color-surface': '#080c1c', '--color-surface-2': '#0d1228',
    '--color-border': 'rgba(255,255,255,0.07)', '--color-border-hover': 'rgba(255,255,255,0.14)',
    '--color-text-muted': 'rgba(232,232,239,1)',
    '--color-accent': midnight.accent, '--color-accent-hover': midnight.hover, '--color-accent-dim': midnight.dim,
  }],
  ['custom background beats midnight in the dark scheme', 'midnight', false, { bg: '#0c0a16', textMutedOpacity: 0.45 }, {
    '--color-bg': 'rgba(12,10,22,0.85)', '--color-surface': '#080c1c', '--color-surface-2': '#0d1228',
    '--color-border': 'rgba(255,255,255,0.07)', '--color-border-hover': 'rgba(255,255,255,0.14)',
    '--color-text-muted': 'rgba(232,232,239,0.45)',
    '--color-accent': midnight.accent, '--color-accent-hover': midnight.hover, '--color-accent-dim': midnight.dim,
  }],
  ['custom background does nothing in the light scheme', 'ocean', true, { bg: '#0c0a16', textMutedOpacity: 0.45 }, {
    '--color-text-muted': 'rgba(26,26,46,0.45)',
    '--color-accent': ocean.accent, '--color-accent-hover': ocean.hover, '--color-accent-dim': ocean.dim,
  }],
  ['custom accent under any theme', 'forest', false, { accent: '#0ea5e9', textMutedOpacity: 0.45 }, {
    '--color-bg': 'rgba(6,15,11,0.85)', '--color-surface': '#0a1c13', '--color-surface-2': '#0f261a',
    '--color-border': 'rgba(255,255,255,0.08)', '--color-border-hover': 'rgba(255,255,255,0.16)',
    '--color-text-muted': 'rgba(232,232,239,0.45)',
    '--color-accent': '#0ea5e9', '--color-accent-hover': '#0ea5e9', '--color-accent-dim': '#0ea5e91a',
  }],
  ['custom accent in the light scheme', 'slate', true, { accent: '#f43f5e', textMutedOpacity: 0.45 }, {
    '--color-text-muted': 'rgba(26,26,46,0.45)',
    '--color-accent': '#f43f5e', '--color-accent-hover': '#f43f5e', '--color-accent-dim': '#f43f5e1a',
  }],
  ['custom text at 0.6, dark', 'amber', false, { text: '#cbd5e1', textMutedOpacity: 0.6 }, {
    '--color-bg': 'rgba(16,13,6,0.85)', '--color-surface': '#1c1608', '--color-surface-2': '#26200b',
    '--color-border': 'rgba(255,255,255,0.08)', '--color-border-hover': 'rgba(255,255,255,0.16)',
    '--color-text': '#cbd5e1', '--color-text-muted': 'rgba(203,213,225,0.6)',
    '--color-accent': '#f59e0b', '--color-accent-hover': '#fbbf24', '--color-accent-dim': '#f59e0b1a',
  }],
  ['custom text at 0.6, light', 'amber', true, { text: '#cbd5e1', textMutedOpacity: 0.6 }, {
    '--color-text': '#cbd5e1', '--color-text-muted': 'rgba(203,213,225,0.6)',
    '--color-accent': '#f59e0b', '--color-accent-hover': '#fbbf24', '--color-accent-dim': '#f59e0b1a',
  }],
  ['opacity 0.2 in the light scheme', 'rose', true, { textMutedOpacity: 0.2 }, {
    '--color-text-muted': 'rgba(26,26,46,0.2)',
    '--color-accent': '#f43f5e', '--color-accent-hover': '#fb7185', '--color-accent-dim': '#f43f5e1a',
  }],
];

describe('applyColorTheme', () => {
  test.each(cases)('%s', (_name, themeId, light, custom, expected) => {
    applyThemeMode(light ? 'light' : 'dark');
    applyColorTheme(themeId, custom);
    expect(inlineValues()).toEqual(expected);
    expect(root().classList.contains('light')).toBe(light);
  });

  test('a custom text colour set and then cleared leaves the scheme text again', () => {
    applyColorTheme('violet', { text: '#cbd5e1', textMutedOpacity: 0.45 });
    applyColorTheme('violet', { textMutedOpacity: 0.45 });
    expect(inline('--color-text')).toBe('');
    expect(inline('--color-text-muted')).toBe('rgba(232,232,239,0.45)');
  });

  test('resetThemeColors removes exactly the five surface values', () => {
    applyColorTheme('ocean', { textMutedOpacity: 0.45, text: '#ffffff' });
    resetThemeColors();
    expect(Object.keys(inlineValues()).sort()).toEqual(
      ['--color-accent', '--color-accent-dim', '--color-accent-hover', '--color-text', '--color-text-muted'],
    );
  });

  test('the seven themes in button order', () => {
    expect(colorThemes.map((t) => t.id)).toEqual(['violet', 'ocean', 'forest', 'rose', 'amber', 'midnight', 'slate']);
    for (const t of colorThemes) {
      expect(t.dim).toBe(`${t.accent}1a`);
      expect(hexToRgba(t.bgHex, t.id === 'midnight' ? 0.88 : 0.85)).toBe(t.bg);
    }
  });
});

describe('text on the accent', () => {
  // A picked accent gets the text colour that reads on it; the themes' own accents keep
  // the style sheet's white.
  test.each([
    ['orange', '#ff8800', '#000'],
    ['yellow', '#ffdd00', '#000'],
    ['light grey', '#cccccc', '#000'],
    ['dark blue', '#1e3a8a', '#fff'],
    ['black', '#000000', '#fff'],
    ['the violet theme accent, picked', '#7c6ff7', '#000'],
  ])('%s', (_name, accent, expected) => {
    applyColorTheme('violet', { accent, textMutedOpacity: 0.45 });
    expect(inline('--color-on-accent')).toBe(expected);
    expect(contrastRatio(expected === '#fff' ? '#ffffff' : '#000000', accent)).toBeGreaterThanOrEqual(4.5);
  });

  test('without a picked accent the inline value goes', () => {
    applyColorTheme('violet', { accent: '#ff8800', textMutedOpacity: 0.45 });
    applyColorTheme('amber', { textMutedOpacity: 0.45 });
    expect(inline('--color-on-accent')).toBe('');
  });

  test('contrast ratios of known pairs', () => {
    expect(contrastRatio('#ffffff', '#000000')).toBeCloseTo(21, 5);
    expect(contrastRatio('#ffffff', '#ff8800')).toBeCloseTo(2.39, 2);
    expect(contrastRatio('#7c6ff7', '#ffffff')).toBeCloseTo(3.84, 2);
  });
});

describe('applyAppearance', () => {
  test.each([
    ['no record', undefined, false, cases[0][4]],
    ['null record', null, false, cases[0][4]],
    ['a list is no record', ['light'], false, cases[0][4]],
    ['nulls fall back', { theme: null, colorTheme: null, customAccent: null, customBg: null, customText: null, textMutedOpacity: null }, false, cases[0][4]],
    ['empty custom colours are none', { theme: '', colorTheme: 'violet', customAccent: '', customBg: '', customText: '', textMutedOpacity: 0.45 }, false, cases[0][4]],
    ['light with custom text', { theme: 'light', colorTheme: 'amber', customText: '#cbd5e1', textMutedOpacity: 0.6, extra: 1 }, true, cases[9][4]],
    ['unknown scheme counts as dark', { theme: 'sepia', colorTheme: 'midnight', customBg: '#0c0a16' }, false, cases[4][4]],
  ])('%s', (_name, record, light, expected) => {
    applyAppearance(record);
    expect(root().classList.contains('light')).toBe(light);
    expect(inlineValues()).toEqual(expected);
  });

  test('system follows the reported preference', () => {
    systemDark = false;
    applyAppearance({ theme: 'system', colorTheme: 'ocean' });
    expect(root().classList.contains('light')).toBe(true);
    expect(inline('--color-bg')).toBe('');
    systemDark = true;
    applyAppearance({ theme: 'system', colorTheme: 'ocean' });
    expect(root().classList.contains('light')).toBe(false);
    expect(inline('--color-bg')).toBe(ocean.bg);
  });
});
