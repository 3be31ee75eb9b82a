// The dictation's start-up in a window: the sounds, the function-key watcher, the global
// shortcut and the live stream, and the clean-up that undoes them. Only the floating
// window starts them; the main window's controller runs only what the keyboard page
// registers.

import type { UnlistenFn } from "../lib/bridge";
import { FN_KEY_EVENT, SHORTCUTS_RELEASED, WHISPER_STREAM_CHUNK_EVENT } from "../lib/events";
import { preloadSounds } from "../services/sounds";
import { useLiveStreamStore } from "../stores/liveStreamStore";
import { stopCountdown } from "../stores/recordingStore";
import {
  listenToFnKey,
  registerSavedShortcut,
  resetDictationKeysForTests,
  retakeShortcutWhenReleased,
  retryFnWatcherOnFocus,
  startFnWatcher,
  stopDictationKeys,
} from "./dictationKeys";

let listenersInitialized = false;

/** Starts this window's listeners once; answers the clean-up (a no-op for a second call). */
export async function initializeListeners(): Promise<() => void> {
  await preloadSounds();
  if (listenersInitialized) return () => {};
  listenersInitialized = true;

  await startFnWatcher();

  const unlistens: UnlistenFn[] = [];
  const keep = async (registration: Promise<UnlistenFn>, what: string) => {
    try {
      unlistens.push(await registration);
    } catch (error) {
      console.warn(`[Recording] Couldn't listen to ${what}:`, error);
    }
  };

  await keep(retryFnWatcherOnFocus(), "focus changes");
  await registerSavedShortcut();
  await keep(retakeShortcutWhenReleased(), SHORTCUTS_RELEASED);
  await keep(listenToFnKey(), FN_KEY_EVENT);
  const liveStream = useLiveStreamStore.getState();
  await keep(liveStream.listenToChunks(), WHISPER_STREAM_CHUNK_EVENT);
  await liveStream.checkAvailable();

  return () => {
    for (const unlisten of unlistens) unlisten();
    stopDictationKeys();
    stopCountdown();
    listenersInitialized = false;
  };
}

/** For tests: as before the window's start-up. */
export function resetListenersForTests(): void {
  resetDictationKeysForTests();
  listenersInitialized = false;
}
