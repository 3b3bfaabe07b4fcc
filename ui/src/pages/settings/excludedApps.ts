// The excluded-applications selector.

// Lower-cased, then trimmed; empty when nothing is left.
export function normalizeAppName(name: string): string {
  return name.toLowerCase().trim();
}

export function appSuggestions(running: string[], excluded: string[], query: string): string[] {
  const q = query.toLowerCase();
  return running
    .filter((name) => !excluded.includes(name.toLowerCase()))
    .filter((name) => q === '' || name.toLowerCase().includes(q))
    .slice(0, 20);
}

// The last component of a path, after the last "/" or "\".
export function fileNameOf(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i >= 0 ? path.slice(i + 1) : path;
}
