import type { DisplayKind } from './types';

export const IMAGE_MARKER = '[Image]\n';
export const FILES_MARKER = '[Files]\n';

// \w, \S and \b are the ASCII forms here (no "u" flag), which is what the kinds are defined by.
const URL_PATTERN = /^https?:\/\/\S+$/i;
const EMAIL_PATTERN = /^[\w.+-]+@[\w-]+\.\w+$/;
const CODE_PATTERN = /[{};()=>]|\bfunction\b|\bconst\b|\bimport\b|\bdef\b/;

export function detectKind(text: string): DisplayKind {
  if (text.startsWith(IMAGE_MARKER)) return 'image';
  if (text.startsWith(FILES_MARKER)) return 'files';
  const trimmed = text.trim();
  if (URL_PATTERN.test(trimmed)) return 'url';
  if (EMAIL_PATTERN.test(trimmed)) return 'email';
  if (CODE_PATTERN.test(text)) return 'code';
  return 'text';
}

const GLOW_BY_KIND: Record<DisplayKind, string> = {
  image: 'rgba(232,121,249,0.12)',
  files: 'rgba(34,211,238,0.12)',
  url: 'rgba(79,142,247,0.14)',
  email: 'rgba(247,165,79,0.12)',
  code: 'rgba(74,222,128,0.12)',
  text: 'rgba(124,111,247,0.08)',
};

export function kindGlow(kind: DisplayKind): string {
  return GLOW_BY_KIND[kind];
}
