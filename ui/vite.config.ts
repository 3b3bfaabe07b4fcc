import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));

// The page tests build the same pages with the bridge replaced by a scriptable fake.
const fakeBridge = fileURLToPath(new URL('../tests/ui/fake/bridge.ts', import.meta.url));

// "/_app/version.json": the build stamp, the build time in milliseconds as a decimal string.
function buildStamp(): Plugin {
  return {
    name: 'tovarine-build-stamp',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: '_app/version.json',
        source: JSON.stringify({ version: String(Date.now()) }),
      });
    },
  };
}

export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [svelte(), buildStamp()],
  resolve: {
    alias: [
      ...(mode === 'fake-bridge' ? [{ find: /^\$lib\/bridge$/, replacement: fakeBridge }] : []),
      { find: /^\$lib\//, replacement: `${here}src/lib/` },
    ],
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: '_app/immutable/assets',
    // Every file is served from memory by the program; no inlining into scripts.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: '_app/immutable/entry/[name].[hash].js',
        chunkFileNames: '_app/immutable/chunks/[name].[hash].js',
        assetFileNames: '_app/immutable/assets/[name].[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
}));
