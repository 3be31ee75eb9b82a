// The one double of the framework's script API for the interface's tests: commands answer
// from handlers the test sets, every call is recorded, events reach the listeners of this
// page. A command without a handler answers null, or fails in a strict bridge, so that a
// view test sees every command it did not expect.

import type { EventHandler, ToviScriptApi, UnlistenFn } from "../lib/bridge";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeBridgeOptions {
  /** Commands without a handler fail with "unexpected command NAME" instead of answering null. */
  strict?: boolean;
}

export class FakeBridge {
  readonly calls: RecordedCall[] = [];
  readonly emitted: { name: string; payload: unknown }[] = [];
  private handlers = new Map<string, CommandHandler>();
  private listeners = new Map<string, Set<EventHandler<unknown>>>();
  private callbacks = new Map<number, (payload: unknown) => void>();
  private nextCallback = 1;
  emitFailure: string | null = null;
  /** When set, every event registration fails with this text. */
  listenFailure: string | null = null;
  private heldListens: (() => void)[] | null = null;
  /** Paths read through `asset`, in order; `assetFailure` makes every read fail, and
   *  `assetBytes` replaces what a read answers ("RIFF " and the path by default). */
  readonly assetReads: string[] = [];
  assetFailure: string | null = null;
  assetBytes: string | null = null;

  constructor(private readonly options: FakeBridgeOptions = {}) {}

  /** Answers a command; a handler that throws (or answers a rejected promise) fails it. */
  on(command: string, handler: CommandHandler): this;
  on(command: string, answer: unknown): this;
  on(command: string, handler: unknown): this {
    this.handlers.set(command, typeof handler === "function" ? (handler as CommandHandler) : () => handler);
    return this;
  }

  fail(command: string, error: string): this {
    return this.on(command, () => Promise.reject(error));
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  commandNames(): string[] {
    return this.calls.map((call) => call.command);
  }

  /** Delivers an event to this page's listeners, as the framework does. */
  deliver(name: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(name) ?? [])]) handler({ event: name, payload });
  }

  listenerCount(name: string): number {
    return this.listeners.get(name)?.size ?? 0;
  }

  runCallback(id: number, payload: unknown): void {
    this.callbacks.get(id)?.(payload);
  }

  /** Keeps every event registration from now on pending, as a busy framework may, until
   *  the answered function is called. */
  holdListens(): () => void {
    this.heldListens = [];
    return () => {
      const held = this.heldListens ?? [];
      this.heldListens = null;
      for (const finish of held) finish();
    };
  }

  private addListener(name: string, handler: EventHandler<unknown>): UnlistenFn {
    if (!this.listeners.has(name)) this.listeners.set(name, new Set());
    this.listeners.get(name)!.add(handler);
    return () => this.listeners.get(name)?.delete(handler);
  }

  readonly api: ToviScriptApi = {
    core: {
      invoke: async (command, args = {}) => {
        this.calls.push({ command, args });
        const handler = this.handlers.get(command);
        if (handler) return handler(args);
        if (this.options.strict) throw `unexpected command ${command}`;
        return null;
      },
      transformCallback: (callback) => {
        const id = this.nextCallback++;
        this.callbacks.set(id, callback);
        return id;
      },
    },
    // As the framework's script does, through the plugin command.
    os: {
      platform: () => this.api.core.invoke("plugin:os|platform"),
    },
    asset: async (path) => {
      this.assetReads.push(path);
      if (this.assetFailure !== null) throw new Error(this.assetFailure);
      return new TextEncoder().encode(this.assetBytes ?? `RIFF ${path}`).buffer as ArrayBuffer;
    },
    event: {
      listen: async (name, handler): Promise<UnlistenFn> => {
        if (this.listenFailure !== null) throw this.listenFailure;
        const held = this.heldListens;
        if (held === null) return this.addListener(name, handler);
        return new Promise((resolve) => held.push(() => resolve(this.addListener(name, handler))));
      },
      emit: async (name, payload) => {
        if (this.emitFailure !== null) throw this.emitFailure;
        this.emitted.push({ name, payload });
        this.deliver(name, payload);
      },
    },
  };
}

export function installFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const bridge = new FakeBridge(options);
  window.__TOVI__ = bridge.api;
  return bridge;
}

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise reactions run. */
export async function flush(rounds = 20): Promise<void> {
  for (let round = 0; round < rounds; round++) await Promise.resolve();
}

/** Takes the bridge away, as in a plain browser. */
export function removeFakeBridge(): void {
  delete window.__TOVI__;
}
