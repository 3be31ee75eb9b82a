import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "../lib/types";
import { flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { playSound, preloadSounds, resetSoundsForTests } from "./sounds";

let bridge: FakeBridge;
const play = () => window.HTMLMediaElement.prototype.play as unknown as ReturnType<typeof vi.fn>;

beforeEach(() => {
  bridge = installFakeBridge().on("get_settings", { ...DEFAULT_SETTINGS, allowSounds: false });
  resetSoundsForTests();
  play().mockClear();
});

describe("playSound", () => {
  it("follows the flag as it stood before its own refresh", async () => {
    await playSound("start");
    await flush();
    await playSound("stop");
    expect(play()).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf("get_settings")).toHaveLength(2);
  });

  it("keeps the flag when the settings can't be read", async () => {
    await preloadSounds();
    bridge.fail("get_settings", "unreadable");
    await playSound("paste");
    await flush();
    await playSound("paste");
    expect(play()).not.toHaveBeenCalled();
  });

  it("settles 1,000 ms after the start when the sound doesn't report its end", async () => {
    vi.useFakeTimers();
    bridge.on("get_settings", { ...DEFAULT_SETTINGS });
    play().mockImplementationOnce(() => Promise.resolve());
    let settled = false;
    void playSound("start").then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
    vi.useRealTimers();
  });

  it("answers at once when playing fails", async () => {
    play().mockImplementationOnce(() => Promise.reject(new Error("NotSupportedError")));
    bridge.on("get_settings", { ...DEFAULT_SETTINGS });
    await expect(playSound("stop")).resolves.toBeUndefined();
  });
});
