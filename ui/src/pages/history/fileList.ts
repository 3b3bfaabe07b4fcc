// Summaries of a file-list entry: "[Files]" on the first line, then one path a line.

function pathLines(text: string): string[] {
  const lines = text.split('\n');
  return lines.slice(1).filter((line) => line.length > 0);
}

export function fileCount(text: string): number {
  return pathLines(text).length;
}

// The header words are fixed English, whatever the page language.
export function fileCountLabel(count: number): string {
  return `${count} file${count === 1 ? '' : 's'}`;
}

function lastPathComponent(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

export function filesSummary(text: string): string {
  const lines = pathLines(text);
  if (lines.length === 0) return '';
  if (lines.length === 1) return lines[0];
  return `${lastPathComponent(lines[0])}  +${lines.length - 1} more`;
}

// What the preview shows: the paths one per line, without the "[Files]" line.
export function filesPreview(text: string): string {
  const lineBreak = text.indexOf('\n');
  return lineBreak < 0 ? '' : text.slice(lineBreak + 1);
}
