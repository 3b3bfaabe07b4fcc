// A row shows one line cut with an ellipsis, so it needs only the start of a long text;
// the preview shows the whole text. The cut never splits a surrogate pair.

export const ROW_TEXT_LIMIT = 400;

export function rowText(text: string, limit: number = ROW_TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}
