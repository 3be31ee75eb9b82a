// jsdom has no Web Audio: a double of the audio contexts whose sounds "play" and end at once.
// Every start is recorded in `soundStarts`; a test can hold a sound's end or make the start
// throw with mockImplementationOnce. Every output context made is kept in `outputContexts`,
// so a test can tell which of them are still open.

import { vi } from "vitest";

/** The decoded sound: the key of the file its bytes came from (see test/fakeBridge.ts). */
export interface FakeAudioBuffer {
  key: string;
}

export class FakeBufferSource {
  buffer: FakeAudioBuffer | null = null;
  onended: (() => void) | null = null;
  private ended = false;
  connect(): void {}
  start(): void {
    soundStarts(this);
  }
  stop(): void {
    this.end();
  }
  end(): void {
    if (this.ended) return;
    this.ended = true;
    this.onended?.();
  }
}

/** Called for every started sound; by default the sound ends at once. */
export const soundStarts = vi.fn((source: FakeBufferSource) => {
  queueMicrotask(() => source.end());
});

/** The keys of the sounds started so far, in order. */
export const startedSounds = () => soundStarts.mock.calls.map(([source]) => source.buffer?.key ?? "?");

/** The output contexts made so far, in order (closed ones included). */
export const outputContexts: FakeAudioContext[] = [];

/** The output contexts not yet closed. */
export const openOutputs = () => outputContexts.filter((context) => context.state !== "closed");

class FakeDecoder {
  async decodeAudioData(bytes: ArrayBuffer): Promise<FakeAudioBuffer> {
    const text = new TextDecoder().decode(bytes);
    if (!text.startsWith("RIFF ")) throw new DOMException("Decoding failed", "EncodingError");
    return { key: text.slice(5) };
  }
}

export class FakeOfflineAudioContext extends FakeDecoder {}

export class FakeAudioContext extends FakeDecoder {
  state: AudioContextState = "running";
  readonly destination = {};
  constructor() {
    super();
    outputContexts.push(this);
  }
  async resume(): Promise<void> {
    if (this.state === "closed") throw new DOMException("The context is closed", "InvalidStateError");
    this.state = "running";
  }
  async close(): Promise<void> {
    this.state = "closed";
  }
  createBufferSource(): FakeBufferSource {
    if (this.state === "closed") throw new DOMException("The context is closed", "InvalidStateError");
    return new FakeBufferSource();
  }
}

export function installFakeAudio(): void {
  for (const [name, value] of [
    ["AudioContext", FakeAudioContext],
    ["OfflineAudioContext", FakeOfflineAudioContext],
  ] as const) {
    Object.defineProperty(window, name, { configurable: true, writable: true, value });
  }
}
