// The client-side router: which view a window shows, chosen by its address path.

export type Route =
  | { kind: 'history' }
  | { kind: 'settings' }
  | { kind: 'error'; status: number; message: string };

export function routeForPath(path: string): Route {
  // "/settings/" is the same address as "/settings".
  const trimmed = path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
  if (trimmed === '/') return { kind: 'history' };
  if (trimmed === '/settings') return { kind: 'settings' };
  return { kind: 'error', status: 404, message: 'Not Found' };
}
