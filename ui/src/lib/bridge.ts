// The one road to the back end: a typed front over the framework's script API, which the
// framework injects into every page as `window.__TOVI__`. Tests put a double of the same
// object in place (see test/fakeBridge.ts).

/** An event as the framework delivers it to a listener. */
export interface ToviEvent<T> {
  event: string;
  payload: T;
  id?: number;
}

export type EventHandler<T> = (event: ToviEvent<T>) => void;
export type UnlistenFn = () => void;

/** The object the framework injects. */
export interface ToviScriptApi {
  core: {
    invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
    transformCallback?(callback: (payload: unknown) => void, once?: boolean): number;
  };
  event: {
    listen(name: string, handler: EventHandler<unknown>): Promise<UnlistenFn>;
    emit(name: string, payload?: unknown): Promise<void>;
  };
  transformCallback?(callback: (payload: unknown) => void, once?: boolean): number;
  /** The operating-system plugin; its platform is asked for as the page starts. */
  os: {
    platform(): Promise<unknown>;
  };
  /** The bytes of one embedded file, by its key ("/sounds/start.wav"). */
  asset?(path: string): Promise<ArrayBuffer>;
}

declare global {
  interface Window {
    __TOVI__?: ToviScriptApi;
  }
}

export const BRIDGE_MISSING = "The desktop bridge is not available";

function api(): ToviScriptApi {
  const found = typeof window !== "undefined" ? window.__TOVI__ : undefined;
  if (!found) throw new Error(BRIDGE_MISSING);
  return found;
}

/** Invokes a back-end or plugin command; a back-end error rejects with its text. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = api();
  try {
    return (await bridge.core.invoke(command, args)) as T;
  } catch (failure) {
    throw failureText(failure);
  }
}

// A back-end failure is its error text, whatever wrapper the framework puts around it.
function failureText(failure: unknown): string {
  return typeof failure === "string" ? failure : failure instanceof Error ? failure.message : String(failure);
}

/** The operating-system platform the framework reports ("plugin:os|platform"), through the
 *  framework's own script, which asked for it as the page started: an interface that waits
 *  for it before its first render then finds it answered. */
export async function osPlatform(): Promise<string> {
  const bridge = api();
  try {
    return (await bridge.os.platform()) as string;
  } catch (failure) {
    throw failureText(failure);
  }
}

/** Listens to an event; the promise answers the function that removes the listener. */
export async function listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return api().event.listen(name, handler as EventHandler<unknown>);
}

/** Broadcasts an event to every window, this one included. */
export async function emit(name: string, payload?: unknown): Promise<void> {
  await api().event.emit(name, payload);
}

/** Registers a callback that a plugin can call back by the returned id (plugin channels). */
export function transformCallback<T = unknown>(callback: (payload: T) => void, once = false): number {
  const bridge = api();
  const transform = bridge.transformCallback ?? bridge.core.transformCallback;
  if (!transform) throw new Error(BRIDGE_MISSING);
  return transform(callback as (payload: unknown) => void, once);
}

/** The bytes of one of the program's embedded files. Media elements cannot load the
 *  program's own addresses, so sounds are played from these bytes. */
export async function readAsset(path: string): Promise<ArrayBuffer> {
  const bridge = api();
  if (!bridge.asset) throw new Error(BRIDGE_MISSING);
  return bridge.asset(path);
}

/** Whether the page runs inside the desktop program (it does not in a plain browser). */
export function hasBridge(): boolean {
  return typeof window !== "undefined" && window.__TOVI__ !== undefined;
}

/** Text of a failure as the log lines write it: a back-end error is its own text, an error
 *  raised here reads "Error: " followed by its message. */
export function errorText(error: unknown): string {
  return String(error);
}
