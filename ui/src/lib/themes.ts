// Colour schemes and colour themes: every colour the pages draw comes from the custom
// properties on the root element; these operations decide their inline values.

export interface ColorTheme {
  id: string;
  nameEn: string;
  accent: string;
  hover: string;
  dim: string;
  bg: string;
  bgHex: string;
  surface: string;
  surface2: string;
  border: string;
  borderHover: string;
}

export interface CustomColors {
  accent?: string;
  bg?: string;
  text?: string;
  textMutedOpacity: number;
}

export type ThemeMode = 'dark' | 'light' | 'system';

const edge = { border: 'rgba(255,255,255,0.08)', borderHover: 'rgba(255,255,255,0.16)' };
const edgeSoft = { border: 'rgba(255,255,255,0.07)', borderHover: 'rgba(255,255,255,0.14)' };

// The order of the theme buttons; the first is the fallback for an unknown id.
export const colorThemes: readonly ColorTheme[] = [
  { id: 'violet', nameEn: 'Violet', accent: '#7c6ff7', hover: '#9488f9', dim: '#7c6ff71a',
    bg: 'rgba(12,10,22,0.85)', bgHex: '#0c0a16', surface: '#141120', surface2: '#1d1a2e', ...edge },
  { id: 'ocean', nameEn: 'Ocean', accent: '#0ea5e9', hover: '#38bdf8', dim: '#0ea5e91a',
    bg: 'rgba(6,14,28,0.85)', bgHex: '#060e1c', surface: '#0b1929', surface2: '#102233', ...edge },
  { id: 'forest', nameEn: 'Forest', accent: '#10b981', hover: '#34d399', dim: '#10b9811a',
    bg: 'rgba(6,15,11,0.85)', bgHex: '#060f0b', surface: '#0a1c13', surface2: '#0f261a', ...edge },
  { id: 'rose', nameEn: 'Rose', accent: '#f43f5e', hover: '#fb7185', dim: '#f43f5e1a',
    bg: 'rgba(19,8,16,0.85)', bgHex: '#130810', surface: '#1e1018', surface2: '#281422', ...edge },
  { id: 'amber', nameEn: 'Amber', accent: '#f59e0b', hover: '#fbbf24', dim: '#f59e0b1a',
    bg: 'rgba(16,13,6,0.85)', bgHex: '#100d06', surface: '#1c1608', surface2: '#26200b', ...edge },
  { id: 'midnight', nameEn: 'Midnight', accent: '#818cf8', hover: '#a5b4fc', dim: '#818cf81a',
    bg: 'rgba(4,6,15,0.88)', bgHex: '#04060f', surface: '#080c1c', surface2: '#0d1228', ...edgeSoft },
  { id: 'slate', nameEn: 'Slate', accent: '#94a3b8', hover: '#cbd5e1', dim: '#94a3b81a',
    bg: 'rgba(10,12,16,0.85)', bgHex: '#0a0c10', surface: '#13161e', surface2: '#1c2030', ...edgeSoft },
];

const darkSchemeQuery = '(prefers-color-scheme: dark)';

// The two sets' text colours, the base of secondary text.
const baseTextDark = '#e8e8ef';
const baseTextLight = '#1a1a2e';

const surfaceVariables = [
  '--color-bg',
  '--color-surface',
  '--color-surface-2',
  '--color-border',
  '--color-border-hover',
] as const;

function root(): HTMLElement {
  return document.documentElement;
}

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(darkSchemeQuery).matches;
}

export function hexToRgba(color: string, alpha: number): string {
  if (!color.startsWith('#') || color.length < 7) return color;
  const r = parseInt(color.slice(1, 3), 16);
  const g = parseInt(color.slice(3, 5), 16);
  const b = parseInt(color.slice(5, 7), 16);
  // String(number) is already the shortest decimal form: 0.85 stays 0.85, 1 is 1.
  return `rgba(${r},${g},${b},${String(alpha)})`;
}

// Relative luminance of a "#rrggbb" colour (WCAG 2).
function luminance(color: string): number {
  const channel = (i: number): number => {
    const c = parseInt(color.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Text on a colour the user picked: white where white reads at 4.5:1, otherwise black,
// which then always does.
export function textColorOn(background: string): string {
  if (!/^#[0-9a-fA-F]{6}$/.test(background)) return '#fff';
  return contrastRatio('#ffffff', background) >= 4.5 ? '#fff' : '#000';
}

export function resetThemeColors(): void {
  const style = root().style;
  for (const name of surfaceVariables) style.removeProperty(name);
}

// Sets or clears the light scheme; any theme other than "light" or "system" is dark.
export function applyThemeMode(theme: string): void {
  const light = theme === 'light' || (theme === 'system' && !systemPrefersDark());
  if (light) {
    root().classList.add('light');
    resetThemeColors();
  } else {
    root().classList.remove('light');
  }
}

export function findColorTheme(id: string): ColorTheme {
  return colorThemes.find((t) => t.id === id) ?? colorThemes[0];
}

// Writes a theme's colours and the user's own ones inline on the root element. Reads the
// scheme from the class that applyThemeMode sets, so that one must run first.
export function applyColorTheme(themeId: string, custom: CustomColors): void {
  const theme = findColorTheme(themeId);
  const el = root();
  const style = el.style;
  const light = el.classList.contains('light');

  if (!light) {
    style.setProperty('--color-bg', custom.bg ? hexToRgba(custom.bg, 0.85) : theme.bg);
    style.setProperty('--color-surface', theme.surface);
    style.setProperty('--color-surface-2', theme.surface2);
    style.setProperty('--color-border', theme.border);
    style.setProperty('--color-border-hover', theme.borderHover);
  }

  const baseText = light ? baseTextLight : baseTextDark;
  if (custom.text) {
    style.setProperty('--color-text', custom.text);
    style.setProperty('--color-text-muted', hexToRgba(custom.text, custom.textMutedOpacity));
  } else {
    style.removeProperty('--color-text');
    style.setProperty('--color-text-muted', hexToRgba(baseText, custom.textMutedOpacity));
  }

  if (custom.accent) {
    style.setProperty('--color-accent', custom.accent);
    style.setProperty('--color-accent-hover', custom.accent);
    style.setProperty('--color-accent-dim', `${custom.accent}1a`);
    style.setProperty('--color-on-accent', textColorOn(custom.accent));
  } else {
    style.removeProperty('--color-on-accent');
    style.setProperty('--color-accent', theme.accent);
    style.setProperty('--color-accent-hover', theme.hover);
    style.setProperty('--color-accent-dim', theme.dim);
  }
}
