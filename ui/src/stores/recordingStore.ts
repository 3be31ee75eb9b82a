// The dictation controller: one dictation at a time in this window, from the start sound
// to the pasted, saved and announced text, with every state change reported to the tray.
// The store holds all that the controller keeps for its window, the recorder included.

import { create } from "zustand";
import { errorText, emit } from "../lib/bridge";
import { TRANSCRIPTION_ADDED_EVENT } from "../lib/events";
import type { RecordingState, TranscribeResult } from "../lib/types";
import { updateTrayIcon } from "../services/commands";
import { pasteText } from "../services/paste";
import { Recorder } from "../services/Recorder";
import { playSound } from "../services/sounds";
import { uiLog } from "../services/uiLog";
import { useMicPermissionStore } from "./micPermissionStore";

export const MAX_RECORDING_SECONDS = 3600;
export const COUNTDOWN_SECONDS = 20;
export const COUNTDOWN_TICK_MS = 1000;
export const STOP_TIME_LIMIT_MS = 60_000;
export const TRANSCRIBE_BASE_LIMIT_MS = 60_000;
export const TRANSCRIPTION_TIMED_OUT = "Transcription timed out";

export interface RecordingDiagnostics {
  recordingStartTime: number | null;
  recordingEndTime: number | null;
}

export interface RecordingStoreState {
  recordingState: RecordingState;
  waveformLevel: number;
  secondsRemaining: number | null;
  diagnostics: RecordingDiagnostics;
  /** The one-second countdown of the running recording, which counts from
   *  `diagnostics.recordingStartTime`; null while no countdown runs. */
  countdownTimer: ReturnType<typeof setInterval> | null;
  /** The start request that owns the dictation. A stop or cancel that ends the dictation
   *  while that start still waits for its sound clears it, so the late start does not open
   *  the microphone behind an "idle" button; a newer start request takes it over. */
  owningStart: symbol | null;
  /** The window's one recorder, shared with the microphone test. */
  recorder: Recorder;
  triggerStartRecording: () => Promise<void>;
  triggerStopRecording: (reason?: string) => Promise<void>;
  cancelRecording: () => Promise<void>;
  /** Starts a dictation when idle, stops it when recording; `reason` names who asked. */
  toggleDictation: (reason: string) => void;
}

type RecordingValues = Omit<
  RecordingStoreState,
  "triggerStartRecording" | "triggerStopRecording" | "cancelRecording" | "toggleDictation"
>;

/** What a window's store holds before its first dictation. */
function initialValues(): RecordingValues {
  return {
    recordingState: "idle",
    waveformLevel: 0,
    secondsRemaining: null,
    diagnostics: { recordingStartTime: null, recordingEndTime: null },
    countdownTimer: null,
    owningStart: null,
    recorder: new Recorder(),
  };
}

/** Stops the countdown of the running dictation. */
export function stopCountdown(): void {
  const { countdownTimer } = useRecordingStore.getState();
  if (countdownTimer === null) return;
  clearInterval(countdownTimer);
  useRecordingStore.setState({ countdownTimer: null });
}

function timeLimit(milliseconds: number, message: string): { promise: Promise<never>; clear: () => void } {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const promise = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), milliseconds);
  });
  return { promise, clear: () => clearTimeout(timer) };
}

const IDLE = { recordingState: "idle", waveformLevel: 0, secondsRemaining: null } as const;

export const useRecordingStore = create<RecordingStoreState>()((set, get) => {
  /** When the running countdown began: when its recording started; null while none runs. */
  function countdownStart(): number | null {
    const { countdownTimer, diagnostics } = get();
    return countdownTimer === null ? null : diagnostics.recordingStartTime;
  }

  function tick(): void {
    const startedAt = countdownStart();
    if (startedAt === null) return;
    const elapsed = (Date.now() - startedAt) / 1000;
    const remaining = Math.ceil(MAX_RECORDING_SECONDS - elapsed);
    if (remaining <= 0) void get().triggerStopRecording("max-duration");
    else if (remaining <= COUNTDOWN_SECONDS) set({ secondsRemaining: remaining });
  }

  function startCountdown(): void {
    stopCountdown();
    set({ countdownTimer: setInterval(tick, COUNTDOWN_TICK_MS) });
  }

  async function triggerStartRecording(): Promise<void> {
    if (get().recordingState !== "idle") return;
    const request = Symbol("start");
    set({ owningStart: request });
    const startSound = playSound("start");

    const permissions = useMicPermissionStore.getState();
    let permission = await permissions.checkPermission();
    if (permission === "not-determined") {
      permission = await permissions.requestPermission();
      if (permission !== "granted") {
        console.warn(`[Recording] microphone permission not granted (${permission})`);
        return;
      }
    } else if (permission === "denied" || permission === "restricted") {
      console.warn(`[Recording] microphone permission ${permission}`);
      return;
    }
    // Another request may have started a dictation while the permission was asked.
    if (get().owningStart !== request || get().recordingState !== "idle") return;

    set({ recordingState: "recording", secondsRemaining: null });
    const { recorder } = get();
    try {
      recorder.setWaveformCallback((level) => set({ waveformLevel: level }));
      // The microphone opens only after the sound, so the sound is not recorded.
      await startSound;
      if (get().owningStart !== request) {
        console.info("[Recording] start called off: the dictation ended before the microphone opened");
        return;
      }
      await recorder.startRecording();
      uiLog.info("[Recording] started");
      set((state) => ({ diagnostics: { ...state.diagnostics, recordingStartTime: Date.now() } }));
      // A stop or cancel queued behind this start owns the dictation now; its own
      // operation ends the recording, so no countdown is begun for it.
      if (get().owningStart === request) startCountdown();
    } catch (error) {
      if (get().owningStart !== request) {
        console.warn("[Recording] start failed after the dictation ended:", error);
        return;
      }
      uiLog.error(`[Recording] start failed: ${errorText(error)}`);
      stopCountdown();
      recorder.reset();
      set({ owningStart: null, recordingState: "idle", secondsRemaining: null });
    }
  }

  async function triggerStopRecording(reason = "button"): Promise<void> {
    const startedAt = countdownStart();
    const elapsed = startedAt === null ? 0 : Date.now() - startedAt;
    const elapsedText = startedAt === null ? "?" : (elapsed / 1000).toFixed(1);
    const state = get().recordingState;
    uiLog.info(`[Recording] stop requested: reason=${reason} state=${state} elapsed=${elapsedText}s`);
    if (state !== "recording") return;

    stopCountdown();
    set({ owningStart: null, recordingState: "transcribing", secondsRemaining: null });
    const { recorder } = get();
    try {
      let id: string;
      try {
        id = await recorder.stopRecording(STOP_TIME_LIMIT_MS);
      } finally {
        void playSound("stop");
      }
      set((current) => ({ diagnostics: { ...current.diagnostics, recordingEndTime: Date.now() } }));

      const t0 = Date.now();
      const limit = timeLimit(TRANSCRIBE_BASE_LIMIT_MS + elapsed, TRANSCRIPTION_TIMED_OUT);
      let result: TranscribeResult;
      try {
        result = await Promise.race([recorder.transcribe(id), limit.promise]);
      } finally {
        limit.clear();
      }
      if (result.failed_chunks > 0) {
        uiLog.warn(`[Recording] ${result.failed_chunks} chunk(s) failed to transcribe; their text is missing`);
      }
      const transcriptionDuration = (Date.now() - t0) / 1000;
      const text = result.text;
      if (text.trim().length === 0) {
        uiLog.info("[Recording] no speech detected");
        set({ ...IDLE });
        return;
      }

      const outcome = await pasteText(text);
      if (outcome.kind === "pasted") void playSound("paste");

      const { recordingStartTime, recordingEndTime } = get().diagnostics;
      const audioDuration =
        recordingStartTime !== null && recordingEndTime !== null
          ? (recordingEndTime - recordingStartTime) / 1000
          : undefined;
      await recorder.saveTranscription(id, text, audioDuration, transcriptionDuration);
      const audioText = audioDuration === undefined ? "?" : audioDuration.toFixed(1);
      uiLog.info(
        `[Recording] transcribed: audio=${audioText}s took=${transcriptionDuration.toFixed(2)}s chars=${text.length}`,
      );
      await emit(TRANSCRIPTION_ADDED_EVENT, { id, text });
      set({ ...IDLE });
    } catch (error) {
      uiLog.error(`[Recording] recording/transcription failed: ${errorText(error)}`);
      stopCountdown();
      recorder.reset();
      set({ ...IDLE });
    }
  }

  async function cancelRecording(): Promise<void> {
    if (get().recordingState !== "recording") return;
    stopCountdown();
    const { recorder } = get();
    set({ ...IDLE, owningStart: null });
    try {
      await recorder.cancelRecording();
    } catch (error) {
      console.error("[Recording] cancel failed:", error);
      recorder.reset();
    }
  }

  function toggleDictation(reason: string): void {
    const state = get().recordingState;
    uiLog.info(`[Recording] toggle via ${reason}, state=${state}`);
    if (state === "idle") void get().triggerStartRecording();
    else if (state === "recording") void get().triggerStopRecording(reason);
  }

  return {
    ...initialValues(),
    triggerStartRecording,
    triggerStopRecording,
    cancelRecording,
    toggleDictation,
  };
});

// The tray follows every change of the state in this window (not its initial value).
useRecordingStore.subscribe((state, previous) => {
  if (state.recordingState === previous.recordingState) return;
  updateTrayIcon(state.recordingState).catch((error: unknown) => {
    console.error("[Recording] Couldn't update the tray icon:", error);
  });
});

/** For tests: the controller as a freshly loaded window holds it. */
export function resetRecordingControllerForTests(): void {
  stopCountdown();
  useRecordingStore.getState().recorder.reset();
  useRecordingStore.setState(initialValues());
}
