// Records the history page receives from the program, and the page's own kinds.

export type { ClipItem, QuickSlot } from '$lib/records';

export interface ApprovalRequest {
  id: string;
  tool: string;
  detail: string;
  text?: string; // the whole text the call would paste, copy or delete
  count?: number; // how many entries it would remove
}

export type DisplayKind = 'image' | 'files' | 'url' | 'email' | 'code' | 'text';

export interface TooltipContent {
  text: string;
  type: DisplayKind;
}

export interface Spark {
  id: number;
  x: number;
  y: number;
  dx: number;
  dy: number;
  hue: number;
}
