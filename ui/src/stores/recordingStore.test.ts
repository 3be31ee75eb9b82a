import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initializeListeners } from "../dictation/initializeListeners";
import { DEFAULT_SETTINGS, type RecordingState } from "../lib/types";
import { soundStarts, startedSounds } from "../test/fakeAudio";
import { resetDictation } from "../test/dictation";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { useMicPermissionStore } from "./micPermissionStore";
import { useRecordingStore } from "./recordingStore";

let bridge: FakeBridge;
const store = () => useRecordingStore.getState();
const logLines = () => bridge.callsOf("plugin:log|log").map((args) => args.message as string);
const trayStates = () => bridge.callsOf("update_tray_icon").map((args) => args.recordingState);
const playedSounds = startedSounds;

function setState(recordingState: RecordingState) {
  useRecordingStore.setState({ recordingState });
}

beforeEach(() => {
  bridge = installFakeBridge();
  bridge
    .on("check_microphone_permission", { status: "not-applicable", permission_type: "microphone", prompt_shown: null, error: null })
    .on("request_microphone_permission", { status: "not-applicable", permission_type: "microphone", prompt_shown: null, error: null })
    .on("get_settings", { ...DEFAULT_SETTINGS })
    .on("stop_recording", () => "ignored")
    .on("transcribe_recording", { text: "Hello world", failed_chunks: 0 })
    .on("add_transcription", (args) => (args.transcription as { id: string }).id)
    .on("get_keybinds", { quit: "CmdOrCtrl+Q", reset: "CmdOrCtrl+R", micRecord: "Alt+M" })
    .on("check_stream_available", true)
    .fail("start_fn_watcher", "FnWatcher is only available on macOS");
  resetDictation();
  bridge.calls.length = 0;
  useMicPermissionStore.setState({ status: "checking" });
  soundStarts.mockClear();
});

afterEach(() => {
  resetDictation();
  vi.useRealTimers();
});

async function dictate(): Promise<string> {
  await store().triggerStartRecording();
  const [{ id }] = bridge.callsOf("start_recording");
  await store().triggerStopRecording();
  return id as string;
}

describe("a whole dictation", () => {
  it("records, transcribes, pastes, saves, announces and reports every state to the tray", async () => {
    const id = await dictate();
    expect(store().recordingState).toBe("idle");
    const names = bridge.commandNames().filter((name) => !["plugin:log|log", "get_settings"].includes(name));
    expect(names).toEqual([
      "check_microphone_permission",
      "update_tray_icon",
      "start_recording",
      "update_tray_icon",
      "stop_recording",
      "transcribe_recording",
      "plugin:clipboard-manager|write_text",
      "simulate_paste",
      "add_transcription",
      "update_tray_icon",
    ]);
    expect(trayStates()).toEqual(["recording", "transcribing", "idle"]);
    expect(bridge.callsOf("transcribe_recording")).toEqual([{ id }]);
    expect(bridge.callsOf("plugin:clipboard-manager|write_text")).toEqual([{ text: "Hello world" }]);
    const saved = bridge.callsOf("add_transcription")[0].transcription as Record<string, unknown>;
    expect(saved.id).toBe(id);
    expect(saved.created_at).toBeGreaterThan(1e12);
    expect(bridge.emitted).toEqual([
      { name: "paste-outcome", payload: { kind: "pasted" } },
      { name: "transcription-added", payload: { id, text: "Hello world" } },
    ]);
    expect(playedSounds()).toEqual(["/sounds/start.wav", "/sounds/stop.wav", "/sounds/paste.wav"]);
    const lines = logLines();
    expect(lines[0]).toBe("[Recording] started");
    expect(lines[1]).toMatch(/^\[Recording\] stop requested: reason=button state=recording elapsed=\d+\.\ds$/);
    expect(lines.at(-1)).toMatch(/^\[Recording\] transcribed: audio=\d+\.\ds took=\d+\.\d\ds chars=11$/);
    expect(bridge.callsOf("plugin:log|log")[0]).toEqual({ level: 3, message: "[Recording] started", location: "webview" });
  });

  it("ends a blank transcription with nothing pasted, stored or announced", async () => {
    bridge.on("transcribe_recording", { text: "  \n\t ", failed_chunks: 0 });
    await dictate();
    expect(store()).toMatchObject({ recordingState: "idle", waveformLevel: 0, secondsRemaining: null });
    expect(logLines()).toContain("[Recording] no speech detected");
    expect(bridge.callsOf("plugin:clipboard-manager|write_text")).toEqual([]);
    expect(bridge.callsOf("add_transcription")).toEqual([]);
    expect(bridge.emitted).toEqual([]);
    expect(playedSounds()).not.toContain("/sounds/paste.wav");
  });

  it("warns about failed chunks and keeps the text of the others", async () => {
    bridge.on("transcribe_recording", { text: "partial", failed_chunks: 2 });
    await dictate();
    expect(bridge.callsOf("plugin:log|log")).toContainEqual({
      level: 4,
      message: "[Recording] 2 chunk(s) failed to transcribe; their text is missing",
      location: "webview",
    });
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
  });

  it("saves and announces a text whose paste failed, without the paste sound", async () => {
    bridge.fail("simulate_paste", "paste-target-is-tovi");
    await dictate();
    expect(bridge.emitted[0].payload).toEqual({ kind: "copied", reason: "paste-failed", detail: "paste-target-is-tovi" });
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
    expect(playedSounds()).not.toContain("/sounds/paste.wav");
  });

  it("plays no sound when sounds are off from start-up", async () => {
    bridge.on("get_settings", { ...DEFAULT_SETTINGS, allowSounds: false });
    await initializeListeners();
    await dictate();
    expect(soundStarts).not.toHaveBeenCalled();
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
  });
});

describe("requests that the state ignores", () => {
  it.each<[RecordingState, "start" | "stop" | "cancel", string | null]>([
    ["recording", "start", null],
    ["transcribing", "start", null],
    ["idle", "stop", "[Recording] stop requested: reason=button state=idle elapsed=?s"],
    ["transcribing", "stop", "[Recording] stop requested: reason=button state=transcribing elapsed=?s"],
    ["idle", "cancel", null],
    ["transcribing", "cancel", null],
  ])("in %s a %s changes nothing", async (state, request, line) => {
    setState(state);
    bridge.calls.length = 0;
    if (request === "start") await store().triggerStartRecording();
    if (request === "stop") await store().triggerStopRecording();
    if (request === "cancel") await store().cancelRecording();
    expect(store().recordingState).toBe(state);
    expect(logLines()).toEqual(line ? [line] : []);
    expect(bridge.commandNames().filter((name) => name !== "plugin:log|log")).toEqual([]);
  });

  it("a shortcut press while transcribing only logs the toggle", async () => {
    setState("transcribing");
    bridge.calls.length = 0;
    store().toggleDictation("shortcut");
    await flush();
    expect(logLines()).toEqual(["[Recording] toggle via shortcut, state=transcribing"]);
    expect(store().recordingState).toBe("transcribing");
  });
});

describe("the toggle", () => {
  it("starts from idle and stops with its own reason", async () => {
    store().toggleDictation("shortcut");
    await vi.waitFor(() => expect(bridge.callsOf("start_recording")).toHaveLength(1));
    await vi.waitFor(() => expect(logLines()).toContain("[Recording] started"));
    store().toggleDictation("shortcut");
    await vi.waitFor(() => expect(store().recordingState).toBe("idle"));
    const lines = logLines();
    expect(lines[0]).toBe("[Recording] toggle via shortcut, state=idle");
    expect(lines).toContain("[Recording] toggle via shortcut, state=recording");
    expect(lines.some((line) => line.startsWith("[Recording] stop requested: reason=shortcut state=recording"))).toBe(true);
  });
});

describe("microphone permission", () => {
  it.each(["denied", "restricted"])("%s keeps the state idle after the start sound", async (status) => {
    bridge.on("check_microphone_permission", { status, permission_type: "microphone", prompt_shown: null, error: null });
    await store().triggerStartRecording();
    expect(store().recordingState).toBe("idle");
    expect(useMicPermissionStore.getState().status).toBe(status);
    await vi.waitFor(() => expect(playedSounds()).toEqual(["/sounds/start.wav"]));
    expect(bridge.callsOf("start_recording")).toEqual([]);
    expect(trayStates()).toEqual([]);
    expect(logLines()).toEqual([]);
  });

  it("asks when not determined and starts only once granted", async () => {
    let answer = "not-determined";
    bridge.on("check_microphone_permission", () => ({ status: answer, permission_type: "microphone", prompt_shown: null, error: null }));
    bridge.on("request_microphone_permission", () => ({ status: "denied", permission_type: "microphone", prompt_shown: true, error: null }));
    await store().triggerStartRecording();
    expect(bridge.callsOf("request_microphone_permission")).toHaveLength(1);
    expect(bridge.callsOf("start_recording")).toEqual([]);
    bridge.on("request_microphone_permission", () => {
      answer = "granted";
      return { status: "granted", permission_type: "microphone", prompt_shown: true, error: null };
    });
    answer = "not-determined";
    await store().triggerStartRecording();
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
    expect(store().recordingState).toBe("recording");
  });
});

describe("failures", () => {
  it("a refused start returns to idle, and the next dictation works", async () => {
    bridge.fail("start_recording", "Recording is already in progress.");
    await store().triggerStartRecording();
    expect(store()).toMatchObject({ recordingState: "idle", secondsRemaining: null });
    expect(logLines()).toEqual(["[Recording] start failed: Recording is already in progress."]);
    expect(trayStates()).toEqual(["recording", "idle"]);
    bridge.on("start_recording", null);
    await dictate();
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
  });

  it("a failed transcription writes its text and resets", async () => {
    bridge.fail("transcribe_recording", "whisper exited with code 3");
    await dictate();
    expect(logLines()).toContain("[Recording] recording/transcription failed: whisper exited with code 3");
    expect(store().recordingState).toBe("idle");
    expect(bridge.callsOf("plugin:clipboard-manager|write_text")).toEqual([]);
  });

  it("a failed save comes after the paste and announces nothing", async () => {
    bridge.fail("add_transcription", "Database not initialized");
    await dictate();
    expect(bridge.callsOf("simulate_paste")).toHaveLength(1);
    expect(bridge.emitted.map((event) => event.name)).toEqual(["paste-outcome"]);
    expect(logLines()).toContain("[Recording] recording/transcription failed: Database not initialized");
  });

  it("a stop that takes longer than 60 s fails, plays the stop sound and discards the late recording", async () => {
    vi.useFakeTimers();
    const stopped = deferred<string>();
    bridge.on("stop_recording", () => stopped.promise);
    await store().triggerStartRecording();
    const [{ id }] = bridge.callsOf("start_recording");
    const stop = store().triggerStopRecording();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(store().recordingState).toBe("transcribing");
    await vi.advanceTimersByTimeAsync(1);
    await stop;
    expect(store().recordingState).toBe("idle");
    expect(logLines()).toContain("[Recording] recording/transcription failed: Error: Stop recording timed out");
    expect(playedSounds()).toContain("/sounds/stop.wav");
    stopped.resolve(id as string);
    await flush();
    expect(bridge.callsOf("discard_recording")).toEqual([{ id }]);
    expect(bridge.callsOf("transcribe_recording")).toEqual([]);
  });

  it("gives a 10-minute recording 11 minutes to transcribe, then gives up", async () => {
    vi.useFakeTimers();
    bridge.on("transcribe_recording", () => new Promise(() => {}));
    await store().triggerStartRecording();
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    const stop = store().triggerStopRecording();
    await vi.advanceTimersByTimeAsync(11 * 60_000 - 1);
    expect(store().recordingState).toBe("transcribing");
    await vi.advanceTimersByTimeAsync(1);
    await stop;
    expect(store().recordingState).toBe("idle");
    expect(logLines()).toContain("[Recording] recording/transcription failed: Error: Transcription timed out");
  });
});

describe("the countdown", () => {
  it("counts the last 20 seconds down to 1 and stops by itself at 3,600 s", async () => {
    vi.useFakeTimers();
    await store().triggerStartRecording();
    const seen: (number | null)[] = [];
    const unsubscribe = useRecordingStore.subscribe((state, previous) => {
      if (state.secondsRemaining !== previous.secondsRemaining) seen.push(state.secondsRemaining);
    });
    await vi.advanceTimersByTimeAsync(3579_000);
    expect(store().secondsRemaining).toBeNull();
    await vi.advanceTimersByTimeAsync(21_000);
    await vi.waitFor(() => expect(store().recordingState).toBe("idle"));
    unsubscribe();
    expect(seen).toEqual([20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, null]);
    expect(logLines()).toContain("[Recording] stop requested: reason=max-duration state=recording elapsed=3600.0s");
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
  });
});

describe("a stop or cancel while the start sound plays", () => {
  function holdTheStartSound(times = 1) {
    const ends: (() => void)[] = [];
    for (let time = 0; time < times; time++) {
      soundStarts.mockImplementationOnce((source) => {
        ends.push(() => source.end());
      });
    }
    return () => ends.splice(0).forEach((end) => end());
  }

  it.each(["stop", "cancel"])("a %s calls the pending start off", async (request) => {
    const endSound = holdTheStartSound();
    const start = store().triggerStartRecording();
    await vi.waitFor(() => expect(store().recordingState).toBe("recording"));
    if (request === "stop") await store().triggerStopRecording();
    else await store().cancelRecording();
    expect(store().recordingState).toBe("idle");
    endSound();
    await start;
    await flush();
    expect(bridge.callsOf("start_recording")).toEqual([]);
    expect(store().recordingState).toBe("idle");
    expect(trayStates().at(-1)).toBe("idle");
    if (request === "stop") {
      expect(logLines()).toContain("[Recording] recording/transcription failed: Error: No active recording");
    }
  });

  it("a stop during the second dictation's start sound counts no time from the first", async () => {
    vi.useFakeTimers();
    await dictate();
    await vi.advanceTimersByTimeAsync(5000);
    const endSound = holdTheStartSound();
    const start = store().triggerStartRecording();
    await vi.advanceTimersByTimeAsync(10);
    bridge.calls.length = 0;
    await store().triggerStopRecording();
    expect(logLines()[0]).toBe("[Recording] stop requested: reason=button state=recording elapsed=?s");
    endSound();
    await start;
  });

  it("a start requested after the call-off still records", async () => {
    const endSound = holdTheStartSound(2);
    const first = store().triggerStartRecording();
    await vi.waitFor(() => expect(store().recordingState).toBe("recording"));
    await store().cancelRecording();
    const second = store().triggerStartRecording();
    await vi.waitFor(() => expect(store().recordingState).toBe("recording"));
    endSound();
    await Promise.all([first, second]);
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
    expect(store().recordingState).toBe("recording");
  });

  it("a stop while start_recording runs waits for it, stops that recording and leaves no countdown", async () => {
    vi.useFakeTimers();
    const started = deferred<null>();
    bridge.on("start_recording", () => started.promise);
    const start = store().triggerStartRecording();
    await vi.advanceTimersByTimeAsync(10);
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
    const stop = store().triggerStopRecording();
    started.resolve(null);
    await Promise.all([start, stop]);
    expect(store().recordingState).toBe("idle");
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(3700_000);
    expect(logLines()).toEqual([]);
  });
});
