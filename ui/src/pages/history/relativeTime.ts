// Age label of an entry: which text key to show and the whole number it takes.

export type AgeLabel =
  | { key: 'justNow' }
  | { key: 'minutesAgo' | 'hoursAgo' | 'daysAgo'; value: number };

export function ageLabel(createdAtSecs: number, nowMillis: number): AgeLabel {
  const age = Math.floor(nowMillis / 1000) - createdAtSecs;
  if (age < 60) return { key: 'justNow' };
  if (age < 3600) return { key: 'minutesAgo', value: Math.floor(age / 60) };
  if (age < 86400) return { key: 'hoursAgo', value: Math.floor(age / 3600) };
  return { key: 'daysAgo', value: Math.floor(age / 86400) };
}
