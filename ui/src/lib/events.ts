// Every event name the interface listens to or emits, with the payload each one carries.

import type {
  FnKeyEventPayload,
  PasteOutcome,
  StreamChunkPayload,
  StreamErrorPayload,
  TranscriptionAddedPayload,
  TranscriptionDeletedPayload,
} from "./types";

// Raised by the framework for the window itself.
export const WINDOW_THEME_CHANGED = "tovi://theme-changed";
export const WINDOW_FOCUS_CHANGED = "tovi://focus-changed";
// Raised by the framework when the page that last set the global shortcuts has gone.
export const SHORTCUTS_RELEASED = "tovi://shortcuts-released";

// Broadcast between the two windows and from the back end.
export const PASTE_OUTCOME_EVENT = "paste-outcome";
export const TRANSCRIPTION_ADDED_EVENT = "transcription-added";
export const TRANSCRIPTION_DELETED_EVENT = "transcription-deleted";
export const FN_KEY_EVENT = "fn-key-event";
export const WHISPER_STREAM_CHUNK_EVENT = "whisper-stream-chunk";
export const WHISPER_STREAM_ERROR_EVENT = "whisper-stream-error";

export interface EventPayloads {
  [WINDOW_THEME_CHANGED]: string;
  [WINDOW_FOCUS_CHANGED]: boolean;
  [SHORTCUTS_RELEASED]: null;
  [PASTE_OUTCOME_EVENT]: PasteOutcome;
  [TRANSCRIPTION_ADDED_EVENT]: TranscriptionAddedPayload;
  [TRANSCRIPTION_DELETED_EVENT]: TranscriptionDeletedPayload;
  [FN_KEY_EVENT]: FnKeyEventPayload;
  [WHISPER_STREAM_CHUNK_EVENT]: StreamChunkPayload;
  [WHISPER_STREAM_ERROR_EVENT]: StreamErrorPayload;
}

export type EventName = keyof EventPayloads;
