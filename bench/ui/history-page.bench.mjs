// Benchmark of the history page with 100,000 entries, in Debian's Chromium with the fake
// bridge: how long after the focus event the list is drawn, and how long one search
// keystroke takes to show its result. Prints the figures; asserts nothing.
//
//   node bench/ui/history-page.bench.mjs [entries]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = fileURLToPath(new URL('../../ui/', import.meta.url));
const { chromium } = await import(join(uiDir, 'node_modules/playwright-core/index.mjs'));
// TOV_BENCH_SHORT=1: one round on a small history, only to see that the benchmark runs.
const short = !!process.env.TOV_BENCH_SHORT && process.env.TOV_BENCH_SHORT !== '0';
const count = Number(process.argv[2] ?? (short ? 1_000 : 100_000));

const outDir = mkdtempSync(join(tmpdir(), 'tovarine-bench-pages-'));
execFileSync(process.execPath, [join(uiDir, 'node_modules/vite/bin/vite.js'), 'build', '--mode', 'fake-bridge', '--outDir', outDir, '--logLevel', 'warn'], {
  cwd: uiDir,
  stdio: 'inherit',
});

const types = { js: 'text/javascript', css: 'text/css', woff: 'font/woff', woff2: 'font/woff2', png: 'image/png' };
const server = createServer(async (req, res) => {
  let path = (req.url ?? '/').split('?')[0];
  if (!path.includes('.')) path = '/index.html';
  try {
    const body = await readFile(join(outDir, path));
    res.writeHead(200, { 'content-type': types[path.split('.').pop()] ?? 'text/html' });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

// The history is made inside the page, as the program would answer it: mostly short texts,
// some links, code and file lists, and a few long texts.
const makeHistory = `(() => {
  const words = ['alpha', 'report', 'meeting', 'invoice', 'Tovarine', 'clipboard', 'übersicht', 'данные', '東京', 'fix', 'deploy'];
  const now = Math.floor(Date.now() / 1000);
  const items = [];
  for (let i = 0; i < ${count}; i++) {
    const id = ${count} - i;
    let text;
    if (i % 50 === 7) text = 'https://example.com/' + words[i % words.length] + '/' + id;
    else if (i % 50 === 13) text = 'const value' + id + ' = compute(' + words[i % 11] + ');';
    else if (i % 50 === 21) text = '[Files]\\n/home/user/' + words[i % 11] + id + '.txt\\n/home/user/other.txt';
    else if (i % 997 === 0) text = words.join(' ').repeat(50) + ' ' + id;
    else text = words[i % 11] + ' ' + words[(i * 7) % 11] + ' note ' + id + ' ' + words[(i * 3) % 11].repeat(3);
    items.push({ id, text, pinned: i < 3, created_at: now - i * 37, tags: i % 200 === 0 ? ['work'] : [] });
  }
  return items;
})()`;

const browser = await chromium.launch({
  executablePath: process.env.TOV_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (${values.length} runs)`;
}

try {
  const context = await browser.newContext({ viewport: { width: 420, height: 560 } });
  const page = await context.newPage();
  // Notes when a large answer has been parsed, so the page's own share of the time can be told
  // from the fake's copying of the answer (the real bridge parses the program's JSON too).
  await page.addInitScript(`{
    const parse = JSON.parse;
    JSON.parse = function (text, reviver) {
      const value = parse.call(this, text, reviver);
      if (typeof text === 'string' && text.length > 1000000) window.__bigParseEnd = performance.now();
      return value;
    };
  }`);
  await page.addInitScript(`window.__benchHistory = ${makeHistory};
    window.__tovarineFakeScript = { answers: { get_history: () => window.__benchHistory, get_quick_slots: [], get_mcp_running: false, get_mcp_hidden_ids: [] } };`);
  await page.goto(url);
  await page.waitForFunction(() => window.__tovarineFake?.subscriptions.some((s) => s.event === 'focus-changed'), null, { timeout: 120_000 });
  await page.waitForFunction((n) => document.querySelector('.count')?.textContent === `${n} items`, count, { timeout: 120_000 });

  // Focus: a new entry arrives on top; the time runs from the focus event to the frame
  // after its row is in the document.
  const focusTimes = [];
  for (let run = 0; run < (short ? 1 : 8); run++) {
    focusTimes.push(
      await page.evaluate(async (run) => {
        const top = window.__benchHistory[3].id + 1000 + run;
        window.__benchHistory = [...window.__benchHistory.slice(0, 3), { id: top, text: 'fresh ' + run, pinned: false, created_at: 0, tags: [] }, ...window.__benchHistory.slice(3)];
        await new Promise((r) => setTimeout(r, 50));
        const start = performance.now();
        window.__tovarineFake.focus(true);
        await new Promise((resolve) => {
          const check = () => (document.querySelector(`[data-row-id="${top}"]`) ? resolve() : requestAnimationFrame(check));
          check();
        });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const end = performance.now();
        return [end - start, end - window.__bigParseEnd];
      }, run),
    );
  }
  const ownTimes = focusTimes.map((t) => t[1]);
  focusTimes.splice(0, focusTimes.length, ...focusTimes.map((t) => t[0]));

  // Keystrokes: one character typed into the search box, until the frame that shows the
  // narrowed list. "Script" stops when the page's own update has run.
  const queries = ['z', '東', 'x', 'xq', 'a', 'al', 'alp', 'alph', 'alpha', 'n', 'no', 'not', 'note'];
  const frameTimes = [];
  const scriptTimes = [];
  for (const q of queries) {
    const [script, frame] = await page.evaluate(async (q) => {
      const input = document.querySelector('.search-input');
      input.focus();
      await new Promise((r) => setTimeout(r, 50));
      const start = performance.now();
      input.value = q;
      input.dispatchEvent(new InputEvent('input', { bubbles: true, data: q.slice(-1) }));
      await Promise.resolve();
      await new Promise((r) => queueMicrotask(r));
      const script = performance.now() - start;
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return [script, performance.now() - start];
    }, q);
    scriptTimes.push(script);
    frameTimes.push(frame);
  }
  const rowsDrawn = await page.evaluate(() => document.querySelectorAll('.clip-item').length);
  console.log(`history page, ${count} entries (Chromium, fake bridge)`);
  console.log(`  focus event to list drawn:      ${summary(focusTimes)}   target 150 ms`);
  console.log(`  search keystroke, script:       ${summary(scriptTimes)}`);
  console.log(`  search keystroke, to the frame: ${summary(frameTimes)}   target 50 ms`);
  console.log(`  the same, from the answer parsed: ${summary(ownTimes)}`);
  console.log(`  rows in the document:           ${rowsDrawn}`);
  await context.close();
} finally {
  await browser.close();
  server.close();
  rmSync(outDir, { recursive: true, force: true });
}
