// Subsequence match: the query's characters must occur in the text in order, compared
// as UTF-16 code units after lower-casing both (String.prototype.toLowerCase is the
// locale-independent Unicode mapping).

export function fuzzyMatchLowered(loweredText: string, loweredQuery: string): boolean {
  const qLength = loweredQuery.length;
  if (qLength === 0) return true;
  let cursor = 0;
  let wanted = loweredQuery.charCodeAt(0);
  const tLength = loweredText.length;
  for (let i = 0; i < tLength; i++) {
    if (loweredText.charCodeAt(i) === wanted) {
      cursor++;
      if (cursor === qLength) return true;
      wanted = loweredQuery.charCodeAt(cursor);
    }
  }
  return false;
}

export function fuzzyMatch(text: string, query: string): boolean {
  if (query.length === 0) return true;
  return fuzzyMatchLowered(text.toLowerCase(), query.toLowerCase());
}
