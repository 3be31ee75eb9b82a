// The live transcription's text as the back end streams it, and whether this machine can
// stream at all. The live mode itself stays off; only its availability and chunks are kept.

import { create } from "zustand";
import { listen, type UnlistenFn } from "../lib/bridge";
import { WHISPER_STREAM_CHUNK_EVENT } from "../lib/events";
import type { StreamChunkPayload } from "../lib/types";
import { checkStreamAvailable } from "../services/commands";

export const LIVE_TRANSCRIPTION_ENABLED = false;

export interface LiveStreamState {
  isStreamingAvailable: boolean;
  streamingText: string;
  latestWords: string;
  /** Keeps the text of every chunk; answers the function that stops listening. */
  listenToChunks: () => Promise<UnlistenFn>;
  /** Asks the back end whether it can stream; false when it can't answer. */
  checkAvailable: () => Promise<void>;
}

type LiveStreamValues = Pick<LiveStreamState, "isStreamingAvailable" | "streamingText" | "latestWords">;

function initialValues(): LiveStreamValues {
  return { isStreamingAvailable: false, streamingText: "", latestWords: "" };
}

export const useLiveStreamStore = create<LiveStreamState>()((set) => ({
  ...initialValues(),

  listenToChunks() {
    return listen<StreamChunkPayload>(WHISPER_STREAM_CHUNK_EVENT, (event) => {
      set({ streamingText: event.payload.accumulated, latestWords: event.payload.latest_words });
    });
  },

  async checkAvailable() {
    try {
      set({ isStreamingAvailable: await checkStreamAvailable() });
    } catch (error) {
      console.info("[Stream] live transcription unavailable:", error);
      set({ isStreamingAvailable: false });
    }
  },
}));

/** For tests: back to what a window holds before its start-up. */
export function resetLiveStreamForTests(): void {
  useLiveStreamStore.setState(initialValues());
}
