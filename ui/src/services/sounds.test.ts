import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "../lib/types";
import { FakeBufferSource, openOutputs, outputContexts, soundStarts, startedSounds } from "../test/fakeAudio";
import { flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { OUTPUT_RELEASE_DELAY_MS, playSound, preloadSounds, resetSoundsForTests } from "./sounds";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge().on("get_settings", { ...DEFAULT_SETTINGS, allowSounds: false });
  resetSoundsForTests();
  soundStarts.mockClear();
  outputContexts.length = 0;
});

describe("playSound", () => {
  it("follows the flag as it stood before its own refresh", async () => {
    await playSound("start");
    await flush();
    await playSound("stop");
    expect(startedSounds()).toEqual(["/sounds/start.wav"]);
    expect(bridge.callsOf("get_settings")).toHaveLength(2);
  });

  it("keeps the flag when the settings can't be read", async () => {
    await preloadSounds();
    bridge.fail("get_settings", "unreadable");
    await playSound("paste");
    await flush();
    await playSound("paste");
    expect(soundStarts).not.toHaveBeenCalled();
  });

  it("settles 1,000 ms after the start when the sound doesn't report its end", async () => {
    vi.useFakeTimers();
    bridge.on("get_settings", { ...DEFAULT_SETTINGS });
    soundStarts.mockImplementationOnce(() => undefined);
    let settled = false;
    void playSound("start").then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
    vi.useRealTimers();
  });

  it("reads each embedded file once and plays it from the start every time", async () => {
    bridge.on("get_settings", { ...DEFAULT_SETTINGS });
    await preloadSounds();
    await playSound("paste");
    await playSound("paste");
    await playSound("stop");
    expect(bridge.assetReads).toEqual(["/sounds/start.wav", "/sounds/stop.wav", "/sounds/paste.wav"]);
    expect(startedSounds()).toEqual(["/sounds/paste.wav", "/sounds/paste.wav", "/sounds/stop.wav"]);
  });

  it("a sound asked for again while it plays starts over, and the first request settles", async () => {
    bridge.on("get_settings", { ...DEFAULT_SETTINGS });
    soundStarts.mockImplementationOnce(() => undefined);
    let first = false;
    void playSound("start").then(() => (first = true));
    await vi.waitFor(() => expect(soundStarts).toHaveBeenCalledTimes(1));
    await playSound("start");
    expect(first).toBe(true);
    expect(startedSounds()).toEqual(["/sounds/start.wav", "/sounds/start.wav"]);
  });
});

describe("a sound that fails answers at once and names the cause in its console line", () => {
  const warned = () => warn.mock.calls.map((call: unknown[]) => call.join(" "));
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bridge.on("get_settings", { ...DEFAULT_SETTINGS });
  });

  it.each<[string, () => void, string]>([
    [
      "a refused start",
      () => {
        soundStarts.mockImplementationOnce(() => {
          throw new DOMException("The request is not allowed by the user agent", "NotAllowedError");
        });
      },
      "[Sounds] Couldn't play start: NotAllowedError: The request is not allowed by the user agent",
    ],
    [
      "bytes that can't be decoded",
      () => {
        bridge.assetBytes = "not a sound";
      },
      "[Sounds] Couldn't play start: EncodingError: Decoding failed",
    ],
    [
      "bytes that can't be read",
      () => {
        bridge.assetFailure = "asset not found: /sounds/start.wav";
      },
      "[Sounds] Couldn't play start: Error: asset not found: /sounds/start.wav",
    ],
  ])("%s", async (_, arrange, line) => {
    vi.useFakeTimers();
    arrange();
    let settled = false;
    void playSound("start").then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
    expect(warned()).toContain(line);
    vi.useRealTimers();
  });

  it("reads the bytes again after a failed read", async () => {
    bridge.assetFailure = "unreadable";
    await playSound("stop");
    bridge.assetFailure = null;
    await playSound("stop");
    expect(bridge.assetReads).toEqual(["/sounds/stop.wav", "/sounds/stop.wav"]);
    expect(startedSounds()).toEqual(["/sounds/stop.wav"]);
  });
});

describe("the output exists only while a sound plays", () => {
  // Sounds that play until the test ends them.
  let held: FakeBufferSource[];
  beforeEach(() => {
    vi.useFakeTimers();
    bridge.on("get_settings", { ...DEFAULT_SETTINGS });
    held = [];
    soundStarts.mockImplementation((source) => void held.push(source));
  });
  afterEach(() => {
    soundStarts.mockReset();
    soundStarts.mockImplementation((source) => queueMicrotask(() => source.end()));
    vi.useRealTimers();
  });
  // Without moving the clock, which would let the output go on its own.
  const started = async (count: number) => {
    await flush();
    expect(held).toHaveLength(count);
  };

  it("is made for the first sound after a rest and closed once that sound has ended", async () => {
    await preloadSounds();
    expect(outputContexts).toHaveLength(0);
    void playSound("start");
    await started(1);
    expect(openOutputs()).toHaveLength(1);
    held[0].end();
    await vi.advanceTimersByTimeAsync(OUTPUT_RELEASE_DELAY_MS - 1);
    expect(openOutputs()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(openOutputs()).toHaveLength(0);

    void playSound("stop");
    await started(2);
    expect(outputContexts).toHaveLength(2);
    expect(openOutputs()).toHaveLength(1);
  });

  it("stays open while any sound plays, and a sound asked for before it closes plays on it", async () => {
    void playSound("start");
    void playSound("paste");
    await started(2);
    held[0].end();
    await vi.advanceTimersByTimeAsync(OUTPUT_RELEASE_DELAY_MS);
    expect(openOutputs()).toHaveLength(1);
    held[1].end();
    await vi.advanceTimersByTimeAsync(OUTPUT_RELEASE_DELAY_MS - 1);
    void playSound("stop");
    await started(3);
    held[2].end();
    await vi.advanceTimersByTimeAsync(OUTPUT_RELEASE_DELAY_MS);
    expect(outputContexts).toHaveLength(1);
    expect(openOutputs()).toHaveLength(0);
  });

  it("is let go when a sound fails to start", async () => {
    soundStarts.mockImplementationOnce(() => {
      throw new DOMException("The request is not allowed by the user agent", "NotAllowedError");
    });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await playSound("start");
    await vi.advanceTimersByTimeAsync(OUTPUT_RELEASE_DELAY_MS);
    expect(outputContexts).toHaveLength(1);
    expect(openOutputs()).toHaveLength(0);
  });
});
