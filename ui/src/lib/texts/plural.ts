// The count forms of Russian, Ukrainian and Polish: one (1, 21, 31, …), few (2–4, 22–24,
// …, but not 12–14) and many (everything else).
export function slavicForm(n: number, one: string, few: string, many: string): string {
  const tens = n % 100;
  const units = n % 10;
  if (units === 1 && tens !== 11) return one;
  if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return few;
  return many;
}
