import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { Recorder } from "./Recorder";

let bridge: FakeBridge;
let recorder: Recorder;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(() => {
  bridge = installFakeBridge();
  recorder = new Recorder();
});

afterEach(() => {
  recorder.reset();
  vi.useRealTimers();
});

describe("Recorder", () => {
  it("starts with a fresh version-4 id and stops answering that id", async () => {
    const id = await recorder.startRecording();
    expect(id).toMatch(UUID);
    expect(bridge.callsOf("start_recording")).toEqual([{ id }]);
    expect(await recorder.stopRecording()).toBe(id);
    expect(recorder.isRecording).toBe(false);
  });

  it("answers the running id and sends nothing for a second start", async () => {
    const id = await recorder.startRecording();
    expect(await recorder.startRecording()).toBe(id);
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
  });

  it("fails a stop without a recording", async () => {
    await expect(recorder.stopRecording()).rejects.toThrow("No active recording");
    expect(bridge.callsOf("stop_recording")).toHaveLength(0);
  });

  it("runs a stop that arrives during the start after it, and stops that recording", async () => {
    const started = deferred<null>();
    bridge.on("start_recording", () => started.promise);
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
    await expect(recorder.startRecording()).rejects.toBe("Recording is already in progress.");
    expect(recorder.isRecording).toBe(false);
    bridge.on("start_recording", null);
    await expect(recorder.startRecording()).resolves.toMatch(UUID);
  });

  it("clears the recording even when stop_recording fails", async () => {
    await recorder.startRecording();
    bridge.fail("stop_recording", "capture thread ended abnormally");
    await expect(recorder.stopRecording()).rejects.toBe("capture thread ended abnormally");
    expect(recorder.isRecording).toBe(false);
  });

  it("times a slow stop out and discards the recording when it finishes late", async () => {
    vi.useFakeTimers();
    const stopped = deferred<string>();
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
    await recorder.saveTranscription("the-id", " Hello. ", 4.25, 0.125);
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
    await recorder.saveTranscription("other", "x", undefined, 1);
    expect(bridge.callsOf("add_transcription")[1].transcription).not.toHaveProperty("audio_duration");
  });

  it("reset cancels the recording after the operation in flight, forgets the levels and keeps the chain", async () => {
    vi.useFakeTimers();
    const started = deferred<null>();
    bridge.on("start_recording", () => started.promise);
    const levels: number[] = [];
    recorder.setWaveformCallback((level) => levels.push(level));
    const first = recorder.startRecording();
    await flush();
    recorder.reset();
    const second = recorder.startRecording();
    started.resolve(null);
    const [firstId, secondId] = await Promise.all([first, second]);
    expect(secondId).not.toBe(firstId);
    expect(bridge.commandNames()).toEqual(["start_recording", "cancel_recording", "start_recording"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(levels).toEqual([]);
  });
});
