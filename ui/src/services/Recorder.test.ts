import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { Recorder } from "./Recorder";

let bridge: FakeBridge;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(() => {
  bridge = installFakeBridge();
  Recorder.reset();
});

afterEach(() => {
  Recorder.reset();
  vi.useRealTimers();
});

describe("Recorder", () => {
  it("starts with a fresh version-4 id and stops answering that id", async () => {
    const recorder = Recorder.getInstance();
    const id = await recorder.startRecording();
    expect(id).toMatch(UUID);
    expect(bridge.callsOf("start_recording")).toEqual([{ id }]);
    expect(await recorder.stopRecording()).toBe(id);
    expect(recorder.isRecording).toBe(false);
  });

  it("answers the running id and sends nothing for a second start", async () => {
    const recorder = Recorder.getInstance();
    const id = await recorder.startRecording();
    expect(await recorder.startRecording()).toBe(id);
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
  });

  it("fails a stop without a recording", async () => {
    await expect(Recorder.getInstance().stopRecording()).rejects.toThrow("No active recording");
    expect(bridge.callsOf("stop_recording")).toHaveLength(0);
  });

  it("runs a stop that arrives during the start after it, and stops that recording", async () => {
    const started = deferred<null>();
    bridge.on("start_recording", () => started.promise);
    const recorder = Recorder.getInstance();
    const start = recorder.startRecording();
    const stop = recorder.stopRecording();
    await flush();
    expect(bridge.commandNames()).toEqual(["start_recording"]);
    started.resolve(null);
    const id = await start;
    expect(await stop).toBe(id);
    expect(bridge.commandNames()).toEqual(["start_recording", "stop_recording"]);
  });

  it("keeps the chain going after a failed operation", async () => {
    bridge.fail("start_recording", "Recording is already in progress.");
    const recorder = Recorder.getInstance();
    await expect(recorder.startRecording()).rejects.toBe("Recording is already in progress.");
    expect(recorder.isRecording).toBe(false);
    bridge.on("start_recording", null);
    await expect(recorder.startRecording()).resolves.toMatch(UUID);
  });

  it("clears the recording even when stop_recording fails", async () => {
    const recorder = Recorder.getInstance();
    await recorder.startRecording();
    bridge.fail("stop_recording", "capture thread ended abnormally");
    await expect(recorder.stopRecording()).rejects.toBe("capture thread ended abnormally");
    expect(recorder.isRecording).toBe(false);
  });

  it("times a slow stop out and discards the recording when it finishes late", async () => {
    vi.useFakeTimers();
    const stopped = deferred<string>();
    const recorder = Recorder.getInstance();
    const id = await recorder.startRecording();
    bridge.on("stop_recording", () => stopped.promise);
    const stop = recorder.stopRecording(60_000);
    const failure = expect(stop).rejects.toThrow("Stop recording timed out");
    await vi.advanceTimersByTimeAsync(60_000);
    await failure;
    expect(bridge.callsOf("discard_recording")).toEqual([]);
    stopped.resolve(id);
    await flush();
    expect(bridge.callsOf("discard_recording")).toEqual([{ id }]);
    expect(bridge.callsOf("transcribe_recording")).toEqual([]);
  });

  it("cancels only a running recording", async () => {
    const recorder = Recorder.getInstance();
    await recorder.cancelRecording();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(0);
    await recorder.startRecording();
    await recorder.cancelRecording();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
    expect(recorder).toMatchObject({ isRecording: false, currentRecordingId: null });
  });

  it("feeds levels in [0.1, 0.6) every 100 ms while recording", async () => {
    vi.useFakeTimers();
    const levels: number[] = [];
    const recorder = Recorder.getInstance();
    recorder.setWaveformCallback((level) => levels.push(level));
    await recorder.startRecording();
    await vi.advanceTimersByTimeAsync(1000);
    expect(levels).toHaveLength(10);
    expect(levels.every((level) => level >= 0.1 && level < 0.6)).toBe(true);
    await recorder.stopRecording();
    await vi.advanceTimersByTimeAsync(1000);
    expect(levels).toHaveLength(10);
  });

  it("saves exactly the record of a dictation", async () => {
    vi.useFakeTimers({ now: 1_760_000_000_123 });
    await Recorder.getInstance().saveTranscription("the-id", " Hello. ", 4.25, 0.125);
    expect(bridge.callsOf("add_transcription")).toEqual([
      {
        transcription: {
          id: "the-id",
          text: " Hello. ",
          created_at: 1_760_000_000_123,
          audio_duration: 4.25,
          transcription_duration: 0.125,
          model: "whisper-tiny-en",
          source: "microphone",
          language: "en",
          is_favorite: false,
        },
      },
    ]);
    await Recorder.getInstance().saveTranscription("other", "x", undefined, 1);
    expect(bridge.callsOf("add_transcription")[1].transcription).not.toHaveProperty("audio_duration");
  });

  it("reset forgets the instance, cancels its recording and keeps the chain", async () => {
    const first = Recorder.getInstance();
    await first.startRecording();
    Recorder.reset();
    const second = Recorder.getInstance();
    expect(second).not.toBe(first);
    await second.startRecording();
    expect(bridge.commandNames()).toEqual(["start_recording", "cancel_recording", "start_recording"]);
  });
});
