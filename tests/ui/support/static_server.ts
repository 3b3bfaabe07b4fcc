// Serves the built pages on 127.0.0.1 the way the program does: a path that names no file
// gets the page shell, so "/" and "/settings" both load index.html.
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize, sep } from 'node:path';

const types: Record<string, string> = {
  html: 'text/html',
  js: 'text/javascript',
  css: 'text/css',
  json: 'application/json',
  png: 'image/png',
  woff: 'font/woff',
  woff2: 'font/woff2',
  svg: 'image/svg+xml',
};

export interface PagesServer {
  url: string;
  close(): Promise<void>;
}

async function fileFor(root: string, urlPath: string): Promise<{ path: string; body: Buffer } | undefined> {
  let path = decodeURIComponent(urlPath.split('?')[0]);
  if (path.endsWith('/')) path = path.slice(0, -1);
  path = path === '' ? 'index.html' : path.replace(/^\//, '');
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, 'index.html']) {
    const full = normalize(join(root, candidate));
    if (!full.startsWith(root + sep)) continue;
    try {
      return { path: candidate, body: await readFile(full) };
    } catch {
      // Try the next candidate.
    }
  }
  return undefined;
}

export async function startPagesServer(root: string): Promise<PagesServer> {
  const server: Server = createServer((req, res) => {
    void fileFor(root, req.url ?? '/').then((file) => {
      if (!file) {
        res.writeHead(404).end();
        return;
      }
      const requested = (req.url ?? '/').split('?')[0];
      const ext = requested.includes('.') ? requested.slice(requested.lastIndexOf('.') + 1) : 'html';
      res.writeHead(200, { 'content-type': types[ext] ?? 'text/html', 'cache-control': 'no-store' });
      res.end(file.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
