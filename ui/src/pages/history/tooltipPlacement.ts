// Where the preview of a hovered row goes: below it when at least 160 px are left under
// the row, else above it; 2 px away from the row either way.

export const ROOM_NEEDED_BELOW = 160;

export interface TooltipPlacement {
  below: boolean;
  y: number;
}

export function placeTooltip(rowTop: number, rowBottom: number, innerHeight: number): TooltipPlacement {
  const below = innerHeight - rowBottom >= ROOM_NEEDED_BELOW;
  return { below, y: below ? rowBottom + 2 : rowTop - 2 };
}

export function tooltipStyle(below: boolean, y: number, innerHeight: number): string {
  return below ? `top: ${y}px;` : `bottom: ${innerHeight - y}px;`;
}
