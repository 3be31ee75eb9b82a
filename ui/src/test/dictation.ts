import { resetListenersForTests } from "../dictation/initializeListeners";
import { resetSoundsForTests } from "../services/sounds";
import { resetLiveStreamForTests } from "../stores/liveStreamStore";
import { resetRecordingControllerForTests } from "../stores/recordingStore";

/** Puts the whole dictation side back to how a freshly loaded page starts: the controller,
 *  its listeners, the live stream, the sound cache and the stored flags. */
export function resetDictation(): void {
  resetRecordingControllerForTests();
  resetListenersForTests();
  resetLiveStreamForTests();
  resetSoundsForTests();
  window.localStorage.clear();
}
