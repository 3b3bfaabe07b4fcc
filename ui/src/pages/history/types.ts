// Records the history page receives from the program, and the page's own kinds.

export interface ClipItem {
  id: number;
  text: string;
  pinned: boolean;
  created_at: number;
  tags: string[];
}

export interface QuickSlot {
  slot: string;
  name: string;
  content: string;
}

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
