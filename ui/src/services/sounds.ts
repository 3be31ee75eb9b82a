// The start, stop and paste sounds. The flag and the audio elements are cached so that a
// sound starts without waiting for the settings.

import type { SoundName } from "../lib/types";
import { getSettings } from "./commands";

export const SOUND_URLS: Record<SoundName, string> = {
  start: "/sounds/start.wav",
  stop: "/sounds/stop.wav",
  paste: "/sounds/paste.wav",
};

/** A sound's promise settles at the latest this long after it began. */
export const SOUND_WAIT_LIMIT_MS = 1000;

const cache = new Map<SoundName, HTMLAudioElement>();
let soundsAllowed = true;

function audioFor(name: SoundName): HTMLAudioElement {
  let audio = cache.get(name);
  if (!audio) {
    audio = new Audio(SOUND_URLS[name]);
    audio.preload = "auto";
    cache.set(name, audio);
  }
  return audio;
}

function refreshSoundFlag(): Promise<void> {
  return getSettings().then(
    (settings) => {
      if (typeof settings?.allowSounds === "boolean") soundsAllowed = settings.allowSounds;
    },
    (error: unknown) => {
      console.warn("[Sounds] Couldn't read the settings:", error);
    },
  );
}

/** Plays a sound by the flag as it stood before this request; never fails. */
export function playSound(name: SoundName): Promise<void> {
  const allowed = soundsAllowed;
  void refreshSoundFlag();
  if (!allowed) return Promise.resolve();

  return new Promise<void>((resolve) => {
    let audio: HTMLAudioElement | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = () => {
      if (timer !== undefined) clearTimeout(timer);
      audio?.removeEventListener("ended", finish);
      resolve();
    };
    try {
      audio = audioFor(name);
      audio.currentTime = 0;
      audio.addEventListener("ended", finish);
      timer = setTimeout(finish, SOUND_WAIT_LIMIT_MS);
      const playing = audio.play();
      if (playing && typeof playing.catch === "function") {
        playing.catch((error: unknown) => {
          console.warn(`[Sounds] Couldn't play ${name}:`, error);
          finish();
        });
      }
    } catch (error) {
      console.warn(`[Sounds] Couldn't play ${name}:`, error);
      finish();
    }
  });
}

/** Creates the three audio elements and refreshes the flag. */
export async function preloadSounds(): Promise<void> {
  for (const name of Object.keys(SOUND_URLS) as SoundName[]) {
    try {
      audioFor(name);
    } catch (error) {
      console.warn(`[Sounds] Couldn't load ${name}:`, error);
    }
  }
  await refreshSoundFlag();
}

/** For tests: forget the cache and the flag. */
export function resetSoundsForTests(): void {
  cache.clear();
  soundsAllowed = true;
}
