// Builds the pages once per run with the fake bridge, into a fresh folder of its own, so
// that runs started side by side never share an output folder.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = fileURLToPath(new URL('../../../ui/', import.meta.url));

export default function setup({ provide }: { provide: (key: string, value: unknown) => void }) {
  const outDir = mkdtempSync(join(tmpdir(), 'tovarine-test-pages-'));
  execFileSync(
    process.execPath,
    [join(uiDir, 'node_modules/vite/bin/vite.js'), 'build', '--mode', 'fake-bridge', '--outDir', outDir, '--logLevel', 'warn'],
    { cwd: uiDir, stdio: 'inherit' },
  );
  provide('pagesDir', outDir);
  return () => rmSync(outDir, { recursive: true, force: true });
}
