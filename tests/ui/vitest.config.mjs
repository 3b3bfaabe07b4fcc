// The browser suite: the built pages (with the fake bridge) in headless Chromium, driven by
// playwright-core. It runs on the pages' own packages in ui/node_modules.
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const modules = fileURLToPath(new URL('../../ui/node_modules/', import.meta.url));

export default {
  root: here,
  // Keep the run's cache beside the packages, not in the test folder.
  cacheDir: `${modules}.vite-pages`,
  resolve: {
    alias: [{ find: /^playwright-core$/, replacement: `${modules}playwright-core/index.mjs` }],
  },
  test: {
    include: ['**/*.test.ts', '**/*.spec.ts'],
    exclude: ['**/node_modules/**'],
    environment: 'node',
    globals: true,
    globalSetup: ['./support/build_pages.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // Each file starts its own browser; two at a time keeps a 2-core machine responsive.
    maxWorkers: 2,
    fileParallelism: true,
  },
};
