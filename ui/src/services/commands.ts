// One function per back-end command and per framework plugin command the interface uses;
// each answers the command's promise as it is. Nothing else in the interface invokes.

import { invoke, osPlatform as platformOfFramework } from "../lib/bridge";
import type {
  ExportResult,
  FnWatcherStatus,
  Keybinds,
  KeybindName,
  LogLevel,
  ModelInfo,
  PermissionStatus,
  RecordingState,
  Settings,
  TranscribeResult,
  TranscriptionPage,
  TranscriptionQuery,
  TranscriptionRecord,
  TranscriptionStats,
  TranscriptionUpdate,
  UpdateInfo,
} from "../lib/types";

// Shell and desktop integration.
export const simulatePaste = () => invoke<null>("simulate_paste");
export const showRecordButtonWindow = () => invoke<null>("show_record_button_window");
export const createRecordButtonWindow = () => invoke<null>("create_record_button_window");
export const hideRecordButtonWindow = () => invoke<null>("hide_record_button_window");
export const focusMainWindow = () => invoke<null>("focus_main_window");
export const updateTrayIcon = (recordingState: RecordingState) =>
  invoke<null>("update_tray_icon", { recordingState });
export const checkMicrophonePermission = () => invoke<PermissionStatus>("check_microphone_permission");
export const requestMicrophonePermission = () => invoke<PermissionStatus>("request_microphone_permission");
export const openMicrophoneSettings = () => invoke<PermissionStatus>("open_microphone_settings");
export const checkAccessibilityPermission = () => invoke<PermissionStatus>("check_accessibility_permission");
export const requestAccessibilityPermission = () => invoke<PermissionStatus>("request_accessibility_permission");
export const openAccessibilitySettings = () => invoke<PermissionStatus>("open_accessibility_settings");
export const openKeyboardSettings = () => invoke<null>("open_keyboard_settings");
export const getFnKeyUsage = () => invoke<null>("get_fn_key_usage");
export const probeFnWatcherPermission = () => invoke<PermissionStatus>("probe_fn_watcher_permission");
export const getFnWatcherStatus = () => invoke<FnWatcherStatus>("get_fn_watcher_status");
export const startFnWatcher = () => invoke<null>("start_fn_watcher");
export const stopFnWatcher = () => invoke<null>("stop_fn_watcher");

// Dictation pipeline.
export const startRecording = (id: string) => invoke<null>("start_recording", { id });
export const stopRecording = () => invoke<string>("stop_recording");
export const cancelRecording = () => invoke<null>("cancel_recording");
export const discardRecording = (id: string) => invoke<null>("discard_recording", { id });
export const transcribeRecording = (id: string) => invoke<TranscribeResult>("transcribe_recording", { id });
export const checkWhisperAvailable = () => invoke<boolean>("check_whisper_available");
export const getModelInfo = () => invoke<ModelInfo>("get_model_info");
export const checkStreamAvailable = () => invoke<boolean>("check_stream_available");
export const startLiveStream = () => invoke<null>("start_live_stream");
export const stopLiveStream = () => invoke<string>("stop_live_stream");

// History store and settings.
export const addTranscription = (transcription: TranscriptionRecord) =>
  invoke<string>("add_transcription", { transcription });
export const getTranscription = (id: string) => invoke<TranscriptionRecord | null>("get_transcription", { id });
export const getTranscriptions = (query: TranscriptionQuery = {}) =>
  invoke<TranscriptionPage>("get_transcriptions", { ...query });
export const updateTranscription = (id: string, updates: TranscriptionUpdate) =>
  invoke<boolean>("update_transcription", { id, updates });
export const deleteTranscription = (id: string) => invoke<boolean>("delete_transcription", { id });
export const getTranscriptionCount = () => invoke<number>("get_transcription_count");
export const getTranscriptionStats = () => invoke<TranscriptionStats>("get_transcription_stats");
export const exportTranscriptionsCsv = () => invoke<ExportResult>("export_transcriptions_csv");
export const getSettings = () => invoke<Settings>("get_settings");
export const setSettings = (settings: Settings) => invoke<null>("set_settings", { settings });
export const getKeybinds = () => invoke<Keybinds>("get_keybinds");
export const setKeybind = (name: KeybindName, accelerator: string) =>
  invoke<null>("set_keybind", { name, accelerator });

// Framework plugins (their calls pass the permission grant).
export const writeClipboardText = (text: string) => invoke<null>("plugin:clipboard-manager|write_text", { text });
export const writeLog = (level: LogLevel, message: string, location: string) =>
  invoke<null>("plugin:log|log", { level, message, location });
export const osPlatform = () => platformOfFramework();
export const appVersion = () => invoke<string>("plugin:app|version");
export const windowTheme = () => invoke<string | null>("plugin:window|theme");
export const shellOpen = (path: string) => invoke<null>("plugin:shell|open", { path });
export const unregisterAllShortcuts = () => invoke<null>("plugin:global-shortcut|unregister_all");
/** `handler` is the id of the callback that the plugin calls on each press and release. */
export const registerShortcut = (accelerator: string, handler: number) =>
  invoke<null>("plugin:global-shortcut|register", { shortcuts: [accelerator], handler });
export const isShortcutRegistered = (accelerator: string) =>
  invoke<boolean>("plugin:global-shortcut|is_registered", { shortcut: accelerator });
/** `headers` are name and value pairs added to the update request. */
export const checkForUpdate = (headers: Array<[string, string]> | null) =>
  invoke<UpdateInfo | null>("plugin:updater|check", headers ? { headers } : {});
/** `onEvent` names the channel that receives the download's progress. */
export const downloadAndInstallUpdate = (rid: number | undefined, onEvent: string) =>
  invoke<null>("plugin:updater|download_and_install", { onEvent, rid });
export const restartApp = () => invoke<null>("plugin:process|restart");
