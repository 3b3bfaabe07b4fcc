// Runs axe-core in a page (WCAG 2.0 to 2.2, levels A and AA) and answers its violations,
// one record per element, so that a suite can tell the allowed colour pairs from the rest.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';
import { startKit, type Kit } from './pages';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

export interface Violation {
  rule: string;
  // A colour pair of the fixed palette (see fixedPairs): reported, not failed.
  fixed?: string;
  impact: string;
  target: string;
  html: string;
  // Colour-contrast findings only: the colours and the ratio axe measured.
  fg?: string;
  bg?: string;
  ratio?: number;
  fontSize?: string;
}

// Colour pairs that the pages' fixed palette sets, where a finding is reported but does not
// fail: the element's text colour (and, where given, its own background) resolves to the
// same colour as the expression. Every other contrast finding fails.
export const fixedPairs: { fg: string; bg?: string; why: string }[] = [
  { fg: 'var(--color-text-muted)', why: 'secondary text: the text colour at the opacity the user sets, 0.45 by default' },
  { fg: 'var(--color-accent)', why: 'accent text: the colour theme\'s accent, used in the light scheme too' },
  // Not on an accent the user picks: the text on that is ours, and must read.
  { fg: '#fff', bg: '#7c6ff7', why: 'white text on the violet theme\'s accent (Save, Approve, Enable, Copy client config, Add, slot numbers)' },
  { fg: 'var(--color-accent-hover)', bg: 'var(--color-accent-dim)', why: 'the "Copied!" badge' },
  { fg: '#22d3ee', why: 'the file count of a file-list row' },
  { fg: '#4ade80', bg: '#4ade8029', why: 'the MCP status pill while listening' },
  { fg: 'var(--color-pin)', bg: 'var(--color-pin-dim)', why: 'the "Copy only" badge' },
];

export async function scan(page: Page): Promise<Violation[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const found = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (c: unknown, o: unknown) => Promise<AxeResults> } }).axe;
    interface AxeNode {
      target: unknown[];
      html: string;
      any: { id: string; data?: { fgColor?: string; bgColor?: string; contrastRatio?: number; fontSize?: string } | null }[];
    }
    interface AxeResults {
      violations: { id: string; impact: string; nodes: AxeNode[] }[];
    }
    const results = await axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa'] },
      resultTypes: ['violations'],
    });
    const out: Violation[] = [];
    for (const v of results.violations) {
      for (const node of v.nodes) {
        const data = node.any.find((c) => c.id === 'color-contrast')?.data ?? undefined;
        out.push({
          rule: v.id,
          impact: v.impact,
          target: node.target.map(String).join(' '),
          html: node.html.slice(0, 160),
          fg: data?.fgColor,
          bg: data?.bgColor,
          ratio: data?.contrastRatio,
          fontSize: data?.fontSize,
        });
      }
    }
    return out;
  });
  return markFixed(page, found);
}

async function markFixed(page: Page, violations: Violation[]): Promise<Violation[]> {
  const marks = await page.evaluate(
    ([targets, pairs]) => {
      const probe = document.createElement('div');
      document.body.appendChild(probe);
      const resolve = (expr: string): string => {
        probe.style.color = expr;
        return getComputedStyle(probe).color;
      };
      const resolved = pairs.map((p) => ({ fg: resolve(p.fg), bg: p.bg === undefined ? undefined : resolve(p.bg), why: p.why }));
      const result = targets.map((target) => {
        if (target === null) return undefined;
        const el = document.querySelector(target);
        if (el === null) return undefined;
        const style = getComputedStyle(el);
        return resolved.find((p) => p.fg === style.color && (p.bg === undefined || p.bg === style.backgroundColor))?.why;
      });
      probe.remove();
      return result;
    },
    [violations.map((v) => (v.rule === 'color-contrast' ? v.target : null)), fixedPairs] as const,
  );
  return violations.map((v, i) => (marks[i] === undefined ? v : { ...v, fixed: marks[i] }));
}

export function describeAll(violations: readonly Violation[]): string {
  return violations
    .map((v) => `${v.rule} ${v.target}${v.fg ? ` ${v.fg} on ${v.bg} = ${v.ratio}` : ''}: ${v.html}`)
    .join('\n');
}

export function countByRule(violations: readonly Violation[]): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const v of violations) counts[v.rule] = (counts[v.rule] ?? 0) + 1;
  return Object.fromEntries(Object.entries(counts).sort(([a], [b]) => a.localeCompare(b)));
}

export type Scheme = 'dark' | 'light';

// The scans run in both schemes and in two languages.
export const variants: { scheme: Scheme; language: string }[] = [
  { scheme: 'dark', language: 'en' },
  { scheme: 'light', language: 'en' },
  { scheme: 'dark', language: 'de' },
  { scheme: 'light', language: 'de' },
];

export function settingsFile(scheme: Scheme, language: string, extra: Record<string, unknown> = {}) {
  return { 'tovarine-settings.json': { settings: { theme: scheme, language, ...extra } } };
}

// The animations (row entrance, dialog fade) run to their end before a scan, so that
// colours are measured at rest.
export async function settle(page: Page): Promise<void> {
  await page.evaluate(() => {
    for (const a of document.getAnimations()) if (Number.isFinite(a.effect?.getComputedTiming().endTime)) a.finish();
  });
}

// A suite's scans: failing() keeps each scan's findings and answers those that fail;
// report() prints the counts by rule over them all (with TOV_AXE_REPORT=1).
export function scanRecord() {
  const found = new Map<string, Violation[]>();
  return {
    failing(violations: Violation[], where: string): Violation[] {
      found.set(where, violations);
      return violations.filter((v) => v.fixed === undefined);
    },
    report(suite: string): void {
      printReport(suite, found);
    },
  };
}

// A suite of scans of one page: the browser kit, started before the scans and closed
// after them, and the findings, reported under the page's name at the end
// (TOV_AXE_REPORT=1). expectPasses scans the page as it is and fails on any finding
// outside the fixed palette's pairs.
export function scanSuite(name: string) {
  let kit: Kit | undefined;
  beforeAll(async () => {
    kit = await startKit();
  });
  afterAll(async () => {
    await kit?.close();
  });
  const { failing, report } = scanRecord();
  afterAll(() => report(name));
  return {
    kit(): Kit {
      if (!kit) throw new Error('the kit has not started');
      return kit;
    },
    async expectPasses(page: Page, where: string): Promise<void> {
      const bad = failing(await scan(page), where);
      expect(bad, describeAll(bad)).toEqual([]);
    },
  };
}

function printReport(suite: string, found: ReadonlyMap<string, Violation[]>): void {
  if (process.env.TOV_AXE_REPORT !== '1') return;
  const all = [...found.values()].flat();
  console.log(`${suite}: ${found.size} scans; all findings by rule: ${JSON.stringify(countByRule(all))}; ` +
    `failing: ${JSON.stringify(countByRule(all.filter((v) => v.fixed === undefined)))}`);
  const pairs = new Map<string, number>();
  for (const v of all) {
    if (v.rule !== 'color-contrast') continue;
    const key = `${v.fg} on ${v.bg} (${v.ratio}, ${v.fontSize})${v.fixed ? ' fixed' : ''}`;
    pairs.set(key, (pairs.get(key) ?? 0) + 1);
  }
  console.log([...pairs].map(([k, n]) => `${n}\t${k}`).join('\n'));
}
