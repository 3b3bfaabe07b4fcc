// What every browser test needs: the test pages served on 127.0.0.1, Debian's Chromium
// started headless, and a page opened on a window path with the fake bridge scripted.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { inject } from 'vitest';
import { startPagesServer, type PagesServer } from './static_server';
import type { FakeCall, FakeScript, FakeSubscription } from '../fake/bridge';

export type { FakeCall, FakeScript, FakeSubscription } from '../fake/bridge';

export const chromiumPath = process.env.TOV_CHROMIUM ?? '/usr/bin/chromium';

export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Kit {
  browser: Browser;
  server: PagesServer;
  close(): Promise<void>;
}

// One browser and one server per test file; every page gets a fresh context of its own.
export async function startKit(): Promise<Kit> {
  const server = await startPagesServer(inject('pagesDir' as never) as string);
  // A fresh, temporary user-data folder is made for every launch.
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  return {
    browser,
    server,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

export interface OpenOptions {
  colorScheme?: 'dark' | 'light';
  viewport?: { width: number; height: number };
  // Scripts run in the page before its own, after the fake's script is set.
  initScripts?: string[];
}

export interface OpenPage {
  context: BrowserContext;
  page: Page;
  // Uncaught errors of the page's scripts, for tests that assert a clean run.
  errors: string[];
  close(): Promise<void>;
}

// A script for one window's page, shown and the other window hidden: the page's usual
// answers, with the test's own script laid over them (its answers over those answers).
export function windowScript(label: 'main' | 'settings', answers: FakeScript['answers'], extra: FakeScript): FakeScript {
  return {
    label,
    windows: { main: label === 'main', settings: label === 'settings' },
    ...extra,
    answers: { ...answers, ...(extra.answers ?? {}) },
  };
}

export async function openPage(kit: Kit, path: string, script: FakeScript = {}, options: OpenOptions = {}): Promise<OpenPage> {
  const context = await kit.browser.newContext({
    colorScheme: options.colorScheme ?? 'dark',
    viewport: options.viewport ?? { width: 480, height: 520 },
  });
  const page = await context.newPage();
  // Functions in the script (answers computed from arguments) survive as source text.
  await page.addInitScript(`window.__tovarineFakeScript = ${serialiseScript(script)};`);
  for (const init of options.initScripts ?? []) await page.addInitScript(init);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(kit.server.url + path);
  return { context, page, errors, close: () => context.close() };
}

function serialiseScript(script: FakeScript): string {
  const answers = script.answers ?? {};
  const parts = Object.entries(answers).map(([cmd, answer]) =>
    `${JSON.stringify(cmd)}: ${typeof answer === 'function' ? answer.toString() : JSON.stringify(answer)}`,
  );
  const rest = { ...script, answers: undefined };
  return `Object.assign(${JSON.stringify(rest)}, { answers: { ${parts.join(', ')} } })`;
}

export function calls(page: Page, cmd?: string): Promise<FakeCall[]> {
  return page.evaluate((c) => {
    const all = window.__tovarineFake!.calls;
    return c ? all.filter((x) => x.cmd === c) : all;
  }, cmd);
}

export function subscriptions(page: Page): Promise<FakeSubscription[]> {
  return page.evaluate(() => window.__tovarineFake!.subscriptions);
}

// Sends an event to the page's listeners; answers how many listened.
export function emit(page: Page, event: string, payload: unknown): Promise<number> {
  return page.evaluate(([e, p]) => window.__tovarineFake!.emit(e as string, p), [event, payload] as const);
}

export function setFocus(page: Page, focused: boolean): Promise<number> {
  return page.evaluate((f) => window.__tovarineFake!.focus(f), focused);
}

export function storeFiles(page: Page): Promise<Record<string, Record<string, unknown>>> {
  return page.evaluate(() => window.__tovarineFake!.files);
}

export function setStoreFile(page: Page, name: string, content: Record<string, unknown>): Promise<void> {
  return page.evaluate(([n, c]) => {
    window.__tovarineFake!.files[n as string] = c as Record<string, unknown>;
  }, [name, content] as const);
}

// Polls until the check holds (10 s by default); the last failure is reported.
export async function until<T>(check: () => Promise<T> | T, what = 'condition', timeoutMs = 10_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
      last = new Error(`${what}: not yet`);
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw last instanceof Error ? last : new Error(String(last));
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The value of a custom property as the root element's computed style gives it.
export function rootVariable(page: Page, name: string): Promise<string> {
  return page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
}
