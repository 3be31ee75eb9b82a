// The shapes of every command, event and record that crosses the bridge, written once.

export type RecordingState = "idle" | "recording" | "transcribing";

export type WindowLabel = "main" | "record-button";

export interface TranscriptionRecord {
  id: string;
  text: string;
  /** Milliseconds since the Unix epoch. */
  created_at: number;
  audio_file_path?: string | null;
  /** Seconds. */
  audio_duration?: number | null;
  audio_file_size?: number | null;
  audio_sample_rate?: number | null;
  audio_channels?: number | null;
  model?: string | null;
  source?: string | null;
  language?: string | null;
  confidence?: number | null;
  tags?: string | null;
  is_favorite: boolean;
  /** Seconds. */
  transcription_duration?: number | null;
}

export interface TranscriptionUpdate {
  text?: string;
  is_favorite?: boolean;
  tags?: string;
}

export interface TranscriptionPage {
  total: number;
  transcriptions: TranscriptionRecord[];
}

export interface TranscriptionStats {
  total_words: number;
  total_duration: number;
  total_count: number;
}

export interface ExportResult {
  success: boolean;
  count: number;
  cancelled: boolean;
  error: string | null;
}

export type SortBy = "created_at" | "audio_duration" | "text" | (string & {});
export type SortOrder = "asc" | "desc" | (string & {});

export interface TranscriptionQuery {
  limit?: number;
  offset?: number;
  /** null or absent: no text filter. */
  query?: string | null;
  sortBy?: SortBy;
  sortOrder?: SortOrder;
  /** null or absent: favourites and the rest alike. */
  favorite?: boolean | null;
}

export interface Settings {
  accentColor: string;
  allowAnalytics: boolean;
  allowSounds: boolean;
  allowAutoUpdate: boolean;
  allowNotifications: boolean;
  notificationType: string;
  showDockIcon: boolean;
  showTrayIcon: boolean;
  showRecordButton: boolean;
  startMinimized: boolean;
  quitOnWindowClose: boolean;
  theme: string;
  liveTranscriptionEnabled: boolean;
}

/** The thirteen keys in the order of the settings file. */
export const SETTINGS_KEYS = [
  "accentColor",
  "allowAnalytics",
  "allowSounds",
  "allowAutoUpdate",
  "allowNotifications",
  "notificationType",
  "showDockIcon",
  "showTrayIcon",
  "showRecordButton",
  "startMinimized",
  "quitOnWindowClose",
  "theme",
  "liveTranscriptionEnabled",
] as const satisfies readonly (keyof Settings)[];

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  accentColor: "#6366f1",
  allowAnalytics: true,
  allowSounds: true,
  allowAutoUpdate: true,
  allowNotifications: true,
  notificationType: "system",
  showDockIcon: true,
  showTrayIcon: true,
  showRecordButton: false,
  startMinimized: false,
  quitOnWindowClose: false,
  theme: "system",
  liveTranscriptionEnabled: false,
});

export interface Keybinds {
  quit: string;
  reset: string;
  micRecord: string;
}

export type KeybindName = keyof Keybinds;

export const DEFAULT_KEYBINDS: Readonly<Keybinds> = Object.freeze({
  quit: "CmdOrCtrl+Q",
  reset: "CmdOrCtrl+R",
  micRecord: "Alt+M",
});

export interface TranscribeResult {
  text: string;
  failed_chunks: number;
}

export interface PermissionStatus {
  status: string;
  permission_type: string;
  prompt_shown: boolean | null;
  error: string | null;
}

/** The microphone status as the interface keeps it. */
export type MicPermission = "checking" | "granted" | "denied" | "not-determined" | "restricted" | "unknown";

export interface FnWatcherStatus {
  running: boolean;
  available: boolean;
  last_event_time: number | null;
}

export interface ModelInfo {
  name: string;
  path: string;
  size: number;
  available: boolean;
}

export interface StreamChunkPayload {
  text: string;
  accumulated: string;
  latest_words: string;
}

export interface StreamErrorPayload {
  message: string;
}

export type PasteReason = "needs-accessibility" | "paste-blocked" | "paste-failed";

export type PasteOutcome =
  | { kind: "pasted" }
  | { kind: "copied"; reason: "needs-accessibility" | "paste-blocked" }
  | { kind: "copied"; reason: "paste-failed"; detail: string }
  | { kind: "not-copied"; detail: string };

/** What the main window's notice shows; null when none. */
export type PasteNoticeState = "needs-accessibility" | "paste-blocked" | null;

export interface TranscriptionAddedPayload {
  id: string;
  text: string;
}

export interface TranscriptionDeletedPayload {
  id: string;
}

export interface FnKeyEventPayload {
  pressed: boolean;
}

/** An event of the global-shortcut plugin's handler. */
export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: "Pressed" | "Released";
}

export type SoundName = "start" | "stop" | "paste";

/** Levels as the log plugin reads them: 3 info, 4 warn, 5 error. */
export type LogLevel = 3 | 4 | 5;

/** What the updater plugin's check answers about a newer version. */
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  /** Handle of the update inside the plugin, passed back to install it. */
  rid?: number;
  [key: string]: unknown;
}

/** One message of the updater plugin's download channel. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };
