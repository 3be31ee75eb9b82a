// jsdom has no Web Audio: a double of the audio context whose sounds "play" and end at once.
// Every start is recorded in `soundStarts`; a test can hold a sound's end or make the start
// throw with mockImplementationOnce.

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

export class FakeAudioContext {
  state: AudioContextState = "running";
  readonly destination = {};
  async resume(): Promise<void> {
    this.state = "running";
  }
  async decodeAudioData(bytes: ArrayBuffer): Promise<FakeAudioBuffer> {
    const text = new TextDecoder().decode(bytes);
    if (!text.startsWith("RIFF ")) throw new DOMException("Decoding failed", "EncodingError");
    return { key: text.slice(5) };
  }
  createBufferSource(): FakeBufferSource {
    return new FakeBufferSource();
  }
}

export function installFakeAudio(): void {
  Object.defineProperty(window, "AudioContext", { configurable: true, writable: true, value: FakeAudioContext });
}
