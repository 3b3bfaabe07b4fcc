// A scriptable stand-in for the page-side bridge, built into the test pages in place of
// the real one. Tests script it before the page starts (window.__tovarineFakeScript) and
// drive and inspect it afterwards through window.__tovarineFake.

type Handler = (payload: unknown) => void;
type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface FakeScript {
  // Command name to its answer, or to a function of the arguments that gives it.
  answers?: Record<string, Answer>;
  // Command name to the error text it is refused with.
  fail?: Record<string, string>;
  // Command name to milliseconds to wait before answering.
  delays?: Record<string, number>;
  // Store files by name, each an object of keys; a missing file reads as empty.
  files?: Record<string, Record<string, unknown>>;
  // Labels and visibility of the windows that "plugin:window|..." reports.
  windows?: Record<string, boolean>;
  label?: string;
}

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
  at: number;
}

export interface FakeSubscription {
  event: string;
  active: boolean;
}

interface FakeBridge {
  script: FakeScript;
  calls: FakeCall[];
  subscriptions: FakeSubscription[];
  files: Record<string, Record<string, unknown>>;
  emit(event: string, payload: unknown): number;
  focus(focused: boolean): number;
  setAnswer(cmd: string, answer: Answer): void;
  fail(cmd: string, error: string): void;
  unfail(cmd: string): void;
  callsOf(cmd: string): FakeCall[];
}

declare global {
  interface Window {
    __tovarineFakeScript?: FakeScript;
    __tovarineFake?: FakeBridge;
  }
}

const focusEvent = 'focus-changed';

function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

const script: FakeScript = window.__tovarineFakeScript ?? {};
const handlers = new Map<string, Set<Handler>>();
const openStores = new Map<number, { path: string; data: Record<string, unknown>; changed: boolean }>();
let nextRid = 1;

const fake: FakeBridge = {
  script,
  calls: [],
  subscriptions: [],
  files: clone(script.files ?? {}),
  emit(event, payload) {
    const set = handlers.get(event);
    if (!set) return 0;
    for (const h of [...set]) h(clone(payload));
    return set.size;
  },
  focus(focused) {
    return fake.emit(focusEvent, focused);
  },
  setAnswer(cmd, answer) {
    script.answers = { ...(script.answers ?? {}), [cmd]: answer };
  },
  fail(cmd, error) {
    script.fail = { ...(script.fail ?? {}), [cmd]: error };
  },
  unfail(cmd) {
    if (script.fail) delete script.fail[cmd];
  },
  callsOf(cmd) {
    return fake.calls.filter((c) => c.cmd === cmd);
  },
};
window.__tovarineFake = fake;

function windowLabels(): Record<string, boolean> {
  return script.windows ?? { main: true, settings: false };
}

// The services the shell itself answers, unless the script gives an answer of its own.
function builtIn(cmd: string, args: Record<string, unknown>): unknown {
  switch (cmd) {
    case 'plugin:store|load': {
      // Like the program's store service: one handle per file; loading it again picks up
      // the file anew unless this page holds changes it has not saved.
      const path = String(args.path);
      for (const [rid, store] of openStores) {
        if (store.path !== path) continue;
        if (!store.changed) store.data = clone(fake.files[path] ?? {});
        return rid;
      }
      const rid = nextRid++;
      openStores.set(rid, { path, data: clone(fake.files[path] ?? {}), changed: false });
      return rid;
    }
    case 'plugin:store|get': {
      const store = openStores.get(Number(args.rid));
      if (!store) throw 'store not loaded';
      const key = String(args.key);
      const exists = Object.prototype.hasOwnProperty.call(store.data, key);
      return [exists ? store.data[key] : null, exists];
    }
    case 'plugin:store|set': {
      const store = openStores.get(Number(args.rid));
      if (!store) throw 'store not loaded';
      store.data[String(args.key)] = clone(args.value);
      store.changed = true;
      return null;
    }
    case 'plugin:store|save': {
      const store = openStores.get(Number(args.rid));
      if (!store) throw 'store not loaded';
      fake.files[store.path] = clone(store.data);
      store.changed = false;
      return null;
    }
    case 'plugin:window|get_all_windows':
      return Object.keys(windowLabels());
    case 'plugin:window|is_visible':
      return windowLabels()[String(args.label)] === true;
    default:
      return null;
  }
}

export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const sent = clone(args);
  fake.calls.push({ cmd: command, args: sent, at: Date.now() });
  const delay = script.delays?.[command];
  if (delay) await new Promise((r) => setTimeout(r, delay));
  const error = script.fail?.[command];
  if (error !== undefined) throw error;
  const answers = script.answers ?? {};
  if (Object.prototype.hasOwnProperty.call(answers, command)) {
    const answer = answers[command];
    return clone(typeof answer === 'function' ? (answer as (a: unknown) => unknown)(sent) : answer) as T;
  }
  return clone(builtIn(command, sent)) as T;
}

// The real bridge hands over the program's JSON text; the fake makes it from its answer.
export async function invokeText(command: string, args: Record<string, unknown> = {}): Promise<string> {
  return JSON.stringify(await invoke(command, args)) ?? 'null';
}

// Like the real bridge: the list it was given last stands for an answer equal to it, and
// an answer that is not a list is an empty one.
const lastLists = new Map<string, { text: string; list: readonly unknown[] }>();
export async function invokeList<T>(command: string, args: Record<string, unknown> = {}): Promise<readonly T[]> {
  const text = await invokeText(command, args);
  const last = lastLists.get(command);
  if (last !== undefined && last.text === text) return last.list as readonly T[];
  const value: unknown = JSON.parse(text);
  const list = Array.isArray(value) ? (value as T[]) : [];
  lastLists.set(command, { text, list });
  return list;
}

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const subscription = { event, active: true };
  fake.subscriptions.push(subscription);
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const h = handler as Handler;
  set.add(h);
  return () => {
    subscription.active = false;
    set.delete(h);
  };
}

export function onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
  return listen<boolean>(focusEvent, handler);
}

export async function startDragging(): Promise<void> {
  await invoke('plugin:window|start_dragging', { label: currentWindowLabel() });
}

export function currentWindowLabel(): string {
  if (script.label) return script.label;
  return window.location.pathname.startsWith('/settings') ? 'settings' : 'main';
}
