// The keys that toggle this window's dictation: the global shortcut, and on macOS the
// function key, whose watcher may have to be tried again until access is granted.

import { errorText, listen, type UnlistenFn } from "../lib/bridge";
import { FN_KEY_EVENT, SHORTCUTS_RELEASED, WINDOW_FOCUS_CHANGED } from "../lib/events";
import type { FnKeyEventPayload, Keybinds } from "../lib/types";
import * as commands from "../services/commands";
import { isOnboardingComplete } from "../services/onboarding";
import { shortcutService } from "../services/shortcutService";
import { useRecordingStore } from "../stores/recordingStore";

export const FN_WATCHER_RETRY_MS = 3000;

let fnWatcherRetryTimer: ReturnType<typeof setInterval> | null = null;

function stopFnWatcherRetry(): void {
  if (fnWatcherRetryTimer !== null) clearInterval(fnWatcherRetryTimer);
  fnWatcherRetryTimer = null;
}

/** One try of the function-key watcher; answers whether a retry should keep running. */
async function tryStartFnWatcher(): Promise<boolean> {
  try {
    await commands.startFnWatcher();
    stopFnWatcherRetry();
    return false;
  } catch (error) {
    const keepTrying = errorText(error).includes("needs-accessibility");
    if (!keepTrying) stopFnWatcherRetry();
    console.info("[FnKey] watcher not started:", error);
    return keepTrying;
  }
}

/** Registers the dictation shortcut for this window's controller. Every registration
 *  first unregisters all, so the window that registered last owns the shortcut. */
export function registerShortcuts(keybinds: Keybinds): Promise<void> {
  return shortcutService.registerAll(keybinds, () => useRecordingStore.getState().toggleDictation("shortcut"));
}

/** Starts the function-key watcher, trying again every few seconds while it waits for
 *  accessibility. */
export async function startFnWatcher(): Promise<void> {
  if (await tryStartFnWatcher()) {
    stopFnWatcherRetry();
    fnWatcherRetryTimer = setInterval(() => void tryStartFnWatcher(), FN_WATCHER_RETRY_MS);
  }
}

/** Tries the watcher once more whenever the window gains the focus (such a try never
 *  starts the retry timer). */
export function retryFnWatcherOnFocus(): Promise<UnlistenFn> {
  return listen<boolean>(WINDOW_FOCUS_CHANGED, (event) => {
    if (event.payload === true) void tryStartFnWatcher();
  });
}

/** Registers the saved shortcut; when that fails the application has no dictation
 *  shortcut until the keyboard page registers one. */
export async function registerSavedShortcut(): Promise<void> {
  try {
    await registerShortcuts(await commands.getKeybinds());
  } catch (error) {
    console.error("[Shortcuts] Couldn't register the dictation shortcut:", error);
  }
}

/** The page that last registered the shortcut has gone (its web process ended, its window
 *  closed, the keyboard page's window among them): this window takes the saved shortcut
 *  back, so the shortcut keeps working. */
export function retakeShortcutWhenReleased(): Promise<UnlistenFn> {
  return listen(SHORTCUTS_RELEASED, () => void registerSavedShortcut());
}

/** A pressed function key toggles the dictation, once the first run is done. */
export function listenToFnKey(): Promise<UnlistenFn> {
  return listen<FnKeyEventPayload>(FN_KEY_EVENT, (event) => {
    if (event.payload?.pressed === true && isOnboardingComplete()) {
      useRecordingStore.getState().toggleDictation("fn-key");
    }
  });
}

/** Stops the watcher and its retries and gives the shortcut up; failures are ignored. */
export function stopDictationKeys(): void {
  stopFnWatcherRetry();
  commands.stopFnWatcher().catch(() => {});
  void shortcutService.unregisterAll();
}

/** For tests: forget a running retry. */
export function resetDictationKeysForTests(): void {
  stopFnWatcherRetry();
}
