// Reading the number fields of the settings page.

export const LIMIT_MIN = 10;
export const LIMIT_MAX = 100000;
export const LIMIT_DEFAULT = 200;

// The history limit field: leading white space and sign, then digits up to the first
// other character ("2.5e3" reads 2); no digits gives the default; then clamped.
export function parseLimit(text: string): number {
  const n = parseInt(text, 10);
  if (Number.isNaN(n)) return LIMIT_DEFAULT;
  return Math.min(LIMIT_MAX, Math.max(LIMIT_MIN, n));
}

export function limitDown(value: number): number {
  return Math.max(LIMIT_MIN, value - 10);
}

export function limitUp(value: number): number {
  return Math.min(LIMIT_MAX, value + 10);
}

// The MCP port field: rounded down; empty or unreadable counts as 0; clamped to 1024..65535.
export function parsePort(text: string): number {
  const v = Number(text.trim() === '' ? NaN : text);
  const n = Number.isFinite(v) ? Math.floor(v) : 0;
  return Math.min(65535, Math.max(1024, n));
}
