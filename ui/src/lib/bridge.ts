// The page side of the program's bridge: command calls, events, the own window's focus
// and the title-bar drag. The program injects `__TOVARINE_WINDOW__` (the window's
// label) before any page script runs, answers `postMessage` on the "tovarine" message
// handler, and delivers events by calling `__tovarineDeliverEvent`.
// It imports nothing: the shell's own test pages load it as the compiler leaves it.

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface ShellWindow {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  __TOVARINE_WINDOW__?: { label?: string };
  __tovarineDeliverEvent?: (event: string, payload: unknown) => void;
}

const shellWindow = globalThis as unknown as ShellWindow;

/** The attribute that marks an element as the window's drag region (its title bar). */
export const dragRegionAttribute = 'data-tovarine-drag-region';

/** Events that the program sends only to the window whose focus changed. */
const focusEvent = 'tovarine://focus';
const blurEvent = 'tovarine://blur';

function messageHandler(): MessageHandler | undefined {
  return shellWindow.webkit?.messageHandlers?.tovarine;
}

/**
 * Calls a command of the program (or a shell service, "plugin:<service>|<command>").
 * Resolves with the command's answer; rejects with the error value the program gives
 * (almost always a text).
 */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return JSON.parse(await invokeText(command, args)) as T;
}

/**
 * Like `invoke`, but resolves with the answer's JSON text, unparsed, so that a caller can
 * tell an answer equal to the previous one without building its value again.
 */
export async function invokeText(command: string, args: Record<string, unknown> = {}): Promise<string> {
  const handler = messageHandler();
  if (!handler) throw 'The program is not available';
  // A success comes as the JSON text of the value; a large one as {answer: address}, its
  // text fetched from there; a refusal as {error: JSON text}. A large answer may carry a
  // number: the page keeps its text and names it as the base of the next call of the same
  // command, whose answer may then come as its difference from the base ({delta: text},
  // or {answer: address, delta: true}), so an 80 MB history that changed by one entry does
  // not cross to the page whole again.
  const base = keptAnswers.get(command);
  const call = base === undefined ? { cmd: command, args } : { cmd: command, args, base: base.number };
  const raw = await handler.postMessage(JSON.stringify(call));
  if (typeof raw === 'string') return raw;
  const reply = raw as { answer?: unknown; delta?: unknown; number?: unknown; error?: unknown } | null;
  const address = reply?.answer;
  const number = reply?.number;
  if (typeof number === 'number' && (typeof address === 'string' || typeof reply?.delta === 'string')) {
    const delta = reply?.delta;
    let text: string;
    if (delta === undefined || delta === false) {
      text = await fetchAnswer(command, address as string);
    } else {
      const difference = typeof delta === 'string' ? delta : await fetchAnswer(command, address as string);
      const applied = base === undefined ? undefined : applyAnswerDelta(base.text, difference);
      // Not the text the program meant (it cannot happen unless a copy went wrong): the
      // whole answer is asked for again, without a base.
      if (applied === undefined) {
        keptAnswers.delete(command);
        return invokeText(command, args);
      }
      text = applied;
    }
    keptAnswers.set(command, { number, text });
    return text;
  }
  if (typeof address === 'string') return fetchAnswer(command, address);
  throw JSON.parse(String(reply?.error));
}

// The last numbered answer of each command, the base of its next call.
const keptAnswers = new Map<string, { number: number; text: string }>();

/**
 * Calls a command whose answer is a list (the history) and resolves with the list. The
 * page keeps the list it was given last, not its text, and names it as the base of the
 * next call; a large answer then comes as its difference by whole elements, and the list
 * is built from the elements it holds and the few new ones. An answer unchanged from the
 * base resolves with the very same list. An answer that is not a list resolves as an
 * empty one.
 */
export async function invokeList<T>(command: string, args: Record<string, unknown> = {}): Promise<readonly T[]> {
  const handler = messageHandler();
  if (!handler) throw 'The program is not available';
  const base = keptLists.get(command);
  const call = base === undefined ? { cmd: command, args, elements: true } : { cmd: command, args, elements: true, base: base.number };
  const raw = await handler.postMessage(JSON.stringify(call));
  if (typeof raw === 'string') {
    // A small answer comes whole each time: one equal to the last gives the same list.
    const last = smallLists.get(command);
    if (last !== undefined && last.text === raw) return last.list as readonly T[];
    const list = listOf<T>(JSON.parse(raw));
    smallLists.set(command, { text: raw, list });
    return list;
  }
  smallLists.delete(command);
  const reply = raw as { answer?: unknown; delta?: unknown; number?: unknown; error?: unknown } | null;
  const address = reply?.answer;
  const number = reply?.number;
  if (typeof number === 'number' && (typeof address === 'string' || typeof reply?.delta === 'string')) {
    const delta = reply?.delta;
    let list: readonly T[];
    if (delta === undefined || delta === false) {
      list = listOf<T>(JSON.parse(await fetchAnswer(command, address as string)));
    } else {
      const difference = typeof delta === 'string' ? delta : await fetchAnswer(command, address as string);
      const applied = base === undefined ? undefined : applyListDelta(base.list as readonly T[], difference);
      // Not the list the program meant (it cannot happen unless a copy went wrong): the
      // whole answer is asked for again, without a base.
      if (applied === undefined) {
        keptLists.delete(command);
        return invokeList<T>(command, args);
      }
      list = applied;
    }
    keptLists.set(command, { number, list });
    return list;
  }
  if (typeof address === 'string') return listOf<T>(JSON.parse(await fetchAnswer(command, address)));
  throw JSON.parse(String(reply?.error));
}

// The last numbered list of each command called through invokeList, and the last small
// answer's text with its list.
const keptLists = new Map<string, { number: number; list: readonly unknown[] }>();
const smallLists = new Map<string, { text: string; list: readonly unknown[] }>();
const noElements: readonly never[] = Object.freeze([]);

function listOf<T>(value: unknown): readonly T[] {
  return Array.isArray(value) ? (value as T[]) : noElements;
}

/**
 * The list made by a difference by elements ({base_count, parts}: parts [start, end] of
 * the base list, and {add: [...]} of elements of its own) from its base; the base itself
 * when nothing changed; undefined when it was not made from this base.
 */
export function applyListDelta<T>(base: readonly T[], differenceText: string): readonly T[] | undefined {
  let difference: unknown;
  try {
    difference = JSON.parse(differenceText);
  } catch {
    return undefined;
  }
  const { base_count: baseCount, parts } = (difference ?? {}) as { base_count?: unknown; parts?: unknown };
  if (baseCount !== base.length || !Array.isArray(parts)) return undefined;
  if (parts.length === 1 && Array.isArray(parts[0]) && parts[0][0] === 0 && parts[0][1] === base.length) return base;
  if (parts.length === 0 && base.length === 0) return base;
  const list: T[] = [];
  for (const part of parts) {
    if (Array.isArray(part)) {
      const [start, end] = part as unknown[];
      if (typeof start !== 'number' || typeof end !== 'number' || start < 0 || end > base.length || start > end)
        return undefined;
      for (let i = start; i < end; i++) list.push(base[i]);
    } else if (typeof part === 'object' && part !== null && Array.isArray((part as { add?: unknown }).add)) {
      for (const element of (part as { add: T[] }).add) list.push(element);
    } else {
      return undefined;
    }
  }
  return list;
}

/**
 * The text made by a difference ({base_length, parts}: parts [start, end] of the base, in
 * code units, and texts of its own) from its base; undefined when it was not made from this
 * base.
 */
export function applyAnswerDelta(base: string, differenceText: string): string | undefined {
  let difference: unknown;
  try {
    difference = JSON.parse(differenceText);
  } catch {
    return undefined;
  }
  const { base_length: baseLength, parts } = (difference ?? {}) as { base_length?: unknown; parts?: unknown };
  if (baseLength !== base.length || !Array.isArray(parts)) return undefined;
  // Unchanged: the very same string, which the caller can tell at once.
  if (parts.length === 1 && Array.isArray(parts[0]) && parts[0][0] === 0 && parts[0][1] === base.length) return base;
  const pieces: string[] = [];
  for (const part of parts) {
    if (typeof part === 'string') {
      pieces.push(part);
    } else if (Array.isArray(part)) {
      const [start, end] = part as unknown[];
      if (typeof start !== 'number' || typeof end !== 'number' || start < 0 || end > base.length || start > end)
        return undefined;
      pieces.push(base.slice(start, end));
    } else {
      return undefined;
    }
  }
  return pieces.join('');
}

// The program sends a large answer gzip-compressed (it crosses to the page in far fewer
// pieces); the type says so. The compressed bytes are taken whole and inflated in one
// piece: fed the engine's pieces one by one, the stream hands on one piece of text for
// each, and gathering them costs more than inflating.
async function fetchAnswer(command: string, address: string): Promise<string> {
  const response = await fetch(address);
  if (!response.ok) throw `The answer of ${command} could not be read`;
  if (response.headers.get('Content-Type') !== 'application/gzip') return response.text();
  const inflater = new DecompressionStream('gzip');
  const writer = inflater.writable.getWriter();
  // Errors reach the reader below; these promises would only repeat them.
  writer.write(new Uint8Array(await response.arrayBuffer())).catch(() => {});
  writer.close().catch(() => {});
  const reader = inflater.readable.getReader();
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    size += value.length;
  }
  let bytes = pieces[0] ?? new Uint8Array(0);
  if (pieces.length > 1) {
    bytes = new Uint8Array(size);
    let at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.length;
    }
  }
  return new TextDecoder().decode(bytes);
}

/** The label of the window this page runs in ("main" or "settings"). */
export function currentWindowLabel(): string {
  return shellWindow.__TOVARINE_WINDOW__?.label ?? 'main';
}

type Handler = (payload: unknown) => void;
const handlers = new Map<number, { event: string; handler: Handler }>();
let nextHandlerId = 1;

shellWindow.__tovarineDeliverEvent = (event: string, payload: unknown) => {
  // Copy first: a handler may unlisten (itself or another) while we go through them.
  for (const entry of [...handlers.values()]) {
    if (entry.event !== event) continue;
    try {
      entry.handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
};

/**
 * Listens to an event sent to this window. The returned function stops listening;
 * calling it more than once does nothing.
 */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const id = nextHandlerId++;
  await invoke<number>('plugin:event|listen', { event, handler: id });
  handlers.set(id, { event, handler: handler as Handler });
  return () => {
    if (!handlers.delete(id)) return;
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

/** Tells the handler true when this window gains the keyboard focus, false when it loses it. */
export async function onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
  const stopFocus = await listen<null>(focusEvent, () => handler(true));
  let stopBlur: () => void;
  try {
    stopBlur = await listen<null>(blurEvent, () => handler(false));
  } catch (error) {
    stopFocus();
    throw error;
  }
  return () => {
    stopFocus();
    stopBlur();
  };
}

/** Starts moving this window with the mouse; call it from a primary-button press. */
export async function startDragging(): Promise<void> {
  await invoke('plugin:window|start_dragging', { label: currentWindowLabel() });
}

// A single primary press directly on the drag region (not on anything inside it) moves
// the window; a double press toggles maximising, which the program ignores for windows
// of a fixed size.
function onMouseDown(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target;
  if (!(target instanceof Element) || !target.hasAttribute(dragRegionAttribute)) return;
  if (event.detail === 1) {
    event.preventDefault();
    startDragging().catch(() => {});
  } else if (event.detail === 2) {
    invoke('plugin:window|internal_toggle_maximize', { label: currentWindowLabel() }).catch(() => {});
  }
}

// Links that would open a new window (target "_blank", or Ctrl or Shift held) go to the
// user's default handler instead of the page, for web, mail and telephone addresses.
const openedSchemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);

function onClick(event: MouseEvent): void {
  if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  const link = target.closest('a');
  if (!link || !link.href) return;
  const newWindow = link.target === '_blank' || event.ctrlKey || event.shiftKey;
  if (!newWindow) return;
  let url: URL;
  try {
    url = new URL(link.href, document.baseURI);
  } catch {
    return;
  }
  if (!openedSchemes.has(url.protocol)) return;
  event.preventDefault();
  invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
}

if (typeof document !== 'undefined') {
  document.addEventListener('mousedown', onMouseDown);
  document.addEventListener('click', onClick, true);
}
