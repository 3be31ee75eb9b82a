// The dictation's start-up in a window: the sounds, the function-key watcher, the global
// shortcut and the live stream, and the clean-up that undoes them. Only the floating
// window starts them; the main window's controller runs only what the keyboard page
// registers.

import { errorText, listen, type UnlistenFn } from "../lib/bridge";
import { FN_KEY_EVENT, WHISPER_STREAM_CHUNK_EVENT, WINDOW_FOCUS_CHANGED } from "../lib/events";
import type { FnKeyEventPayload } from "../lib/types";
import { getKeybinds } from "../services/commands";
import { isOnboardingComplete } from "../services/onboarding";
import { fnWatcherService } from "../services/services";
import { shortcutService } from "../services/shortcutService";
import { preloadSounds } from "../services/sounds";
import { useLiveStreamStore } from "../stores/liveStreamStore";
import { stopCountdown, useRecordingStore } from "../stores/recordingStore";

export const FN_WATCHER_RETRY_MS = 3000;

let listenersInitialized = false;
let fnWatcherRetryTimer: ReturnType<typeof setInterval> | null = null;

function stopFnWatcherRetry(): void {
  if (fnWatcherRetryTimer !== null) clearInterval(fnWatcherRetryTimer);
  fnWatcherRetryTimer = null;
}

/** One try of the function-key watcher; answers whether a retry should keep running. */
async function tryStartFnWatcher(): Promise<boolean> {
  try {
    await fnWatcherService.start();
    stopFnWatcherRetry();
    return false;
  } catch (error) {
    const keepTrying = errorText(error).includes("needs-accessibility");
    if (!keepTrying) stopFnWatcherRetry();
    console.info("[FnKey] watcher not started:", error);
    return keepTrying;
  }
}

/** Starts this window's listeners once; answers the clean-up (a no-op for a second call). */
export async function initializeListeners(): Promise<() => void> {
  await preloadSounds();
  if (listenersInitialized) return () => {};
  listenersInitialized = true;

  if (await tryStartFnWatcher()) {
    stopFnWatcherRetry();
    fnWatcherRetryTimer = setInterval(() => void tryStartFnWatcher(), FN_WATCHER_RETRY_MS);
  }

  const unlistens: UnlistenFn[] = [];
  const keep = async (registration: Promise<UnlistenFn>, what: string) => {
    try {
      unlistens.push(await registration);
    } catch (error) {
      console.warn(`[Recording] Couldn't listen to ${what}:`, error);
    }
  };

  await keep(
    listen<boolean>(WINDOW_FOCUS_CHANGED, (event) => {
      if (event.payload === true) void tryStartFnWatcher();
    }),
    "focus changes",
  );

  try {
    await useRecordingStore.getState().registerShortcuts(await getKeybinds());
  } catch (error) {
    console.error("[Shortcuts] Couldn't register the dictation shortcut:", error);
  }

  await keep(
    listen<FnKeyEventPayload>(FN_KEY_EVENT, (event) => {
      if (event.payload?.pressed === true && isOnboardingComplete()) {
        useRecordingStore.getState().triggerFnKeyPress("fn-key");
      }
    }),
    FN_KEY_EVENT,
  );
  const liveStream = useLiveStreamStore.getState();
  await keep(liveStream.listenToChunks(), WHISPER_STREAM_CHUNK_EVENT);
  await liveStream.checkAvailable();

  return () => {
    for (const unlisten of unlistens) unlisten();
    stopFnWatcherRetry();
    fnWatcherService.stop().catch(() => {});
    void shortcutService.unregisterAll();
    stopCountdown();
    listenersInitialized = false;
  };
}

/** For tests: as before the window's start-up. */
export function resetListenersForTests(): void {
  stopFnWatcherRetry();
  listenersInitialized = false;
}
