// The statistics tab's content-type distribution.

export interface TypeRow {
  kind: string;
  count: number;
  percent: number;
}

// Largest count first (stable, so equal counts keep the answer's order); the
// percentage of the total, rounded half up.
export function typeDistribution(typeCounts: Record<string, number>, total: number): TypeRow[] {
  const rows = Object.entries(typeCounts).map(([kind, count]) => ({
    kind,
    count,
    percent: total > 0 ? Math.floor((count / total) * 100 + 0.5) : 0,
  }));
  return rows.sort((a, b) => b.count - a.count);
}
