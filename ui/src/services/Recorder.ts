// The window's one recorder: sends the recording commands and runs start, stop and cancel
// strictly one after another, so a stop that arrives while a start is under way stops that
// recording instead of racing it. The dictation controller owns it for the whole life of
// the window.

import { TRANSCRIPTION_MODEL } from "../lib/recognizer";
import type { TranscribeResult, TranscriptionRecord } from "../lib/types";
import * as commands from "./commands";

export const LEVEL_INTERVAL_MS = 100;
export const NO_ACTIVE_RECORDING = "No active recording";
export const STOP_TIMED_OUT = "Stop recording timed out";

export type WaveformCallback = (level: number) => void;

export class Recorder {
  // Tail of the operation chain; a reset leaves it, so operations that a failed
  // dictation left in flight still run before the next one.
  private opLock: Promise<unknown> = Promise.resolve();

  /** The recording that this recorder started and has not stopped or cancelled yet. */
  currentRecordingId: string | null = null;
  onWaveformLevel: WaveformCallback | null = null;
  waveformInterval: ReturnType<typeof setInterval> | null = null;

  get isRecording(): boolean {
    return this.currentRecordingId !== null;
  }

  setWaveformCallback(callback: WaveformCallback | null): void {
    this.onWaveformLevel = callback;
  }

  withDeviceLock<T>(operation: () => Promise<T>): Promise<T> {
    const result = this.opLock.then(operation);
    this.opLock = result.catch(() => undefined);
    return result;
  }

  startRecording(): Promise<string> {
    return this.withDeviceLock(async () => {
      if (this.currentRecordingId !== null) return this.currentRecordingId;
      const id = crypto.randomUUID();
      await commands.startRecording(id);
      this.currentRecordingId = id;
      if (this.onWaveformLevel) this.startLevelTimer();
      return id;
    });
  }

  stopRecording(timeoutMs?: number): Promise<string> {
    const operation = this.withDeviceLock(async () => {
      const id = this.currentRecordingId;
      if (id === null) throw new Error(NO_ACTIVE_RECORDING);
      this.stopLevelTimer();
      try {
        await commands.stopRecording();
      } finally {
        this.currentRecordingId = null;
      }
      return id;
    });
    if (timeoutMs === undefined) return operation;

    return new Promise<string>((resolve, reject) => {
      let timedOut = false;
      const timer = setTimeout(() => {
        timedOut = true;
        reject(new Error(STOP_TIMED_OUT));
      }, timeoutMs);
      operation.then(
        (id) => {
          clearTimeout(timer);
          if (!timedOut) {
            resolve(id);
            return;
          }
          // Nobody waits for this recording any more: drop it rather than leave it parked.
          this.discard(id).catch((error: unknown) => {
            console.warn("[Recorder] Couldn't discard the late recording:", error);
          });
        },
        (error: unknown) => {
          clearTimeout(timer);
          if (!timedOut) reject(error);
        },
      );
    });
  }

  cancelRecording(): Promise<void> {
    return this.withDeviceLock(async () => {
      if (this.currentRecordingId === null) return;
      this.stopLevelTimer();
      this.currentRecordingId = null;
      await commands.cancelRecording();
    });
  }

  discard(id: string): Promise<null> {
    return commands.discardRecording(id);
  }

  transcribe(id: string): Promise<TranscribeResult> {
    return commands.transcribeRecording(id);
  }

  saveTranscription(
    id: string,
    text: string,
    audioDuration: number | undefined,
    transcriptionDuration: number,
  ): Promise<string> {
    const record: TranscriptionRecord = {
      id,
      text,
      created_at: Date.now(),
      ...(audioDuration === undefined ? {} : { audio_duration: audioDuration }),
      transcription_duration: transcriptionDuration,
      model: TRANSCRIPTION_MODEL,
      source: "microphone",
      language: "en",
      is_favorite: false,
    };
    return commands.addTranscription(record);
  }

  cleanup(): void {
    this.stopLevelTimer();
    this.cancelRecording().catch((error: unknown) => {
      console.error("[Recorder] Cancel during clean-up failed:", error);
    });
  }

  /** After a failure: cleans up and forgets the level callback, so the recorder goes on
   *  as a fresh one once its queued cancel has run. */
  reset(): void {
    this.cleanup();
    this.onWaveformLevel = null;
  }

  private startLevelTimer(): void {
    this.stopLevelTimer();
    // The level is not measured from the audio: it only keeps the button visibly alive.
    this.waveformInterval = setInterval(() => {
      this.onWaveformLevel?.(0.1 + Math.random() * 0.5);
    }, LEVEL_INTERVAL_MS);
  }

  private stopLevelTimer(): void {
    if (this.waveformInterval !== null) {
      clearInterval(this.waveformInterval);
      this.waveformInterval = null;
    }
  }
}
