import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "../lib/types";
import { useLiveStreamStore } from "../stores/liveStreamStore";
import { useRecordingStore } from "../stores/recordingStore";
import { resetDictation } from "../test/dictation";
import { flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { initializeListeners } from "./initializeListeners";

let bridge: FakeBridge;
const store = () => useRecordingStore.getState();
const logLines = () => bridge.callsOf("plugin:log|log").map((args) => args.message as string);

beforeEach(() => {
  bridge = installFakeBridge()
    .on("check_microphone_permission", { status: "not-applicable", permission_type: "microphone", prompt_shown: null, error: null })
    .on("get_settings", { ...DEFAULT_SETTINGS })
    .on("get_keybinds", { quit: "CmdOrCtrl+Q", reset: "CmdOrCtrl+R", micRecord: "Alt+M" })
    .on("check_stream_available", true)
    .fail("start_fn_watcher", "FnWatcher is only available on macOS");
  resetDictation();
});

afterEach(() => {
  resetDictation();
  vi.useRealTimers();
});

describe("initializeListeners", () => {
  it("registers the shortcut once, toggles on Pressed only, and cleans up", async () => {
    const cleanup = await initializeListeners();
    const again = await initializeListeners();
    const registrations = bridge.callsOf("plugin:global-shortcut|register");
    expect(registrations).toHaveLength(1);
    expect(registrations[0].shortcuts).toEqual(["Alt+M"]);
    again();

    const handler = registrations[0].handler as number;
    bridge.runCallback(handler, { shortcut: "Alt+M", id: 1, state: "Released" });
    expect(logLines()).toEqual([]);
    bridge.runCallback(handler, { shortcut: "Alt+M", id: 1, state: "Pressed" });
    expect(logLines()).toEqual(["[Recording] toggle via shortcut, state=idle"]);
    await vi.waitFor(() => expect(store().recordingState).toBe("recording"));

    expect(useLiveStreamStore.getState().isStreamingAvailable).toBe(true);
    bridge.deliver("whisper-stream-chunk", { text: "b", accumulated: "a b", latest_words: "b" });
    expect(useLiveStreamStore.getState()).toMatchObject({ streamingText: "a b", latestWords: "b" });

    bridge.calls.length = 0;
    cleanup();
    await flush();
    expect(bridge.commandNames()).toEqual(
      expect.arrayContaining(["stop_fn_watcher", "plugin:global-shortcut|unregister_all"]),
    );
    expect(bridge.listenerCount("whisper-stream-chunk")).toBe(0);
    expect(bridge.listenerCount("fn-key-event")).toBe(0);
    expect(bridge.listenerCount("tovi://focus-changed")).toBe(0);
    expect(bridge.listenerCount("tovi://shortcuts-released")).toBe(0);
  });

  it("takes the saved shortcut back when the page that last set it has gone", async () => {
    await initializeListeners();
    bridge.on("get_keybinds", { quit: "CmdOrCtrl+Q", reset: "CmdOrCtrl+R", micRecord: "Ctrl+Shift+K" });
    bridge.deliver("tovi://shortcuts-released", null);
    await vi.waitFor(() => expect(bridge.callsOf("plugin:global-shortcut|register")).toHaveLength(2));
    expect(bridge.callsOf("plugin:global-shortcut|register")[1].shortcuts).toEqual(["Ctrl+Shift+K"]);
  });

  it("toggles on a pressed function key only once onboarding is done", async () => {
    await initializeListeners();
    bridge.deliver("fn-key-event", { pressed: true });
    expect(logLines()).toEqual([]);
    window.localStorage.setItem("hasCompletedOnboarding", "true");
    bridge.deliver("fn-key-event", { pressed: false });
    bridge.deliver("fn-key-event", { pressed: true });
    expect(logLines()).toEqual(["[Recording] toggle via fn-key, state=idle"]);
  });

  it("retries the watcher every 3 s only while it needs accessibility", async () => {
    vi.useFakeTimers();
    const cleanup = await initializeListeners();
    await vi.advanceTimersByTimeAsync(9000);
    expect(bridge.callsOf("start_fn_watcher")).toHaveLength(1);
    cleanup();

    bridge.fail("start_fn_watcher", "needs-accessibility");
    bridge.calls.length = 0;
    await initializeListeners();
    await vi.advanceTimersByTimeAsync(9000);
    expect(bridge.callsOf("start_fn_watcher")).toHaveLength(4);
    bridge.on("start_fn_watcher", null);
    await vi.advanceTimersByTimeAsync(9000);
    expect(bridge.callsOf("start_fn_watcher")).toHaveLength(5);
    bridge.deliver("tovi://focus-changed", true);
    expect(bridge.callsOf("start_fn_watcher")).toHaveLength(6);
  });

  it("leaves the application without a shortcut when the keybinds can't be read", async () => {
    bridge.fail("get_keybinds", "unreadable");
    await expect(initializeListeners()).resolves.toBeTypeOf("function");
    expect(bridge.callsOf("plugin:global-shortcut|register")).toEqual([]);
  });
});
