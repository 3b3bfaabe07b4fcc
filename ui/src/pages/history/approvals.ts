// MCP requests waiting for the user's answer. The page shows one at a time, in the order
// they came, the next once the shown one is answered or has ended. A request ends when
// the program stops waiting for it: a minute after it was asked, or when the server that
// asked stops or is started anew (it refuses what was waiting then).

import { invoke } from '$lib/bridge';
import type { HistoryPageState } from './pageState.svelte';
import type { ApprovalRequest } from './types';

// The program refuses a request it has not been answered within this time.
export const APPROVAL_LIFE_MS = 60_000;

interface Waiting {
  arrivedAt: number;
  timer: ReturnType<typeof setTimeout>;
}

const waiting = new Map<ApprovalRequest, Waiting>();

// The port of the server that last said it listens: a late "stopped" of a server on
// another port (the one a port change replaced) ends nothing of the new one's.
let listeningPort: number | undefined;

function requestFrom(payload: unknown): ApprovalRequest {
  const p = (payload ?? {}) as Partial<Record<keyof ApprovalRequest, unknown>>;
  const request: ApprovalRequest = {
    id: String(p.id ?? ''),
    tool: String(p.tool ?? ''),
    detail: typeof p.detail === 'string' ? p.detail : '',
  };
  if (typeof p.text === 'string') request.text = p.text;
  if (typeof p.count === 'number') request.count = p.count;
  return request;
}

function remove(page: HistoryPageState, request: ApprovalRequest): boolean {
  const entry = waiting.get(request);
  if (entry === undefined) return false;
  clearTimeout(entry.timer);
  waiting.delete(request);
  page.approvals = page.approvals.filter((r) => r !== request);
  return true;
}

function endAll(page: HistoryPageState): void {
  for (const request of [...page.approvals]) remove(page, request);
}

// "mcp-approval-request": the request joins the end of the line. The same id asked again
// takes the place of the earlier one.
export function receiveApproval(page: HistoryPageState, payload: unknown): void {
  const request = requestFrom(payload);
  const earlier = page.approvals.find((r) => r.id === request.id);
  const entry = {
    arrivedAt: Date.now(),
    timer: setTimeout(() => remove(page, request), APPROVAL_LIFE_MS),
  };
  waiting.set(request, entry);
  if (earlier === undefined) {
    page.approvals = [...page.approvals, request];
  } else {
    const old = waiting.get(earlier);
    if (old) clearTimeout(old.timer);
    waiting.delete(earlier);
    page.approvals = page.approvals.map((r) => (r === earlier ? request : r));
  }
}

// Answers this request, and only it; one that has ended already sends nothing.
export async function answerApproval(page: HistoryPageState, request: ApprovalRequest, approved: boolean): Promise<void> {
  if (!remove(page, request)) return;
  await invoke('respond_mcp_approval', { id: request.id, approved }).catch(() => {});
}

// "mcp-server-status": a server that stops, or one that starts (the program stopped the
// one before it), has refused every request asked before.
export function serverStatusChanged(page: HistoryPageState, payload: unknown): void {
  const { state, port } = (payload ?? {}) as { state?: unknown; port?: unknown };
  const portNumber = typeof port === 'number' ? port : undefined;
  if (state === 'listening') {
    listeningPort = portNumber;
  } else if (state === 'stopped' && portNumber !== undefined && listeningPort !== undefined && portNumber !== listeningPort) {
    return;
  } else {
    listeningPort = undefined;
  }
  endAll(page);
}

// Timers of a hidden page may run late: requests whose minute is over go at once when
// the window shows again.
export function dropEndedApprovals(page: HistoryPageState): void {
  const now = Date.now();
  for (const request of [...page.approvals]) {
    const entry = waiting.get(request);
    if (entry !== undefined && now - entry.arrivedAt >= APPROVAL_LIFE_MS) remove(page, request);
  }
}
