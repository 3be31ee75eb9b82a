// The start, stop and paste sounds. The flag and the decoded sounds are cached so that a
// sound starts without waiting for the settings.
//
// The sounds play through the page's audio context rather than audio elements: the
// engine's media elements cannot load the program's own addresses, and a media element's
// first play starts late or not at all, so a short sound is often never heard. The bytes
// come from the program itself and are decoded once.

import { readAsset } from "../lib/bridge";
import type { SoundName } from "../lib/types";
import { getSettings } from "./commands";

export const SOUND_URLS: Record<SoundName, string> = {
  start: "/sounds/start.wav",
  stop: "/sounds/stop.wav",
  paste: "/sounds/paste.wav",
};

/** A sound's promise settles at the latest this long after it began. */
export const SOUND_WAIT_LIMIT_MS = 1000;

interface CachedSound {
  // Fails when the bytes can't be read or decoded.
  decoded: Promise<AudioBuffer>;
  // The sound's current playing, stopped when the sound is asked for again.
  playing?: AudioBufferSourceNode;
}

const cache = new Map<SoundName, CachedSound>();
let context: AudioContext | undefined;
let soundsAllowed = true;

/** What went wrong, in words: the failure's own name and message. */
export function soundFailureText(error: unknown): string {
  if (error instanceof Error || (typeof error === "object" && error !== null && "name" in error)) {
    const { name, message } = error as { name: unknown; message?: unknown };
    return message ? `${String(name)}: ${String(message)}` : String(name);
  }
  return String(error);
}

function audioContext(): AudioContext {
  context ??= new AudioContext();
  return context;
}

function soundFor(name: SoundName): CachedSound {
  let sound = cache.get(name);
  if (!sound) {
    const decoded = readAsset(SOUND_URLS[name]).then((bytes) => audioContext().decodeAudioData(bytes));
    const created: CachedSound = { decoded };
    cache.set(name, created);
    // A sound that could not be read is tried again on the next request.
    decoded.catch(() => {
      if (cache.get(name) === created) cache.delete(name);
    });
    sound = created;
  }
  return sound;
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

// `wanted` tells whether the request still waits: a sound is not started once its request
// has given up on it.
async function start(sound: CachedSound, onEnded: () => void, wanted: () => boolean): Promise<void> {
  const buffer = await sound.decoded;
  const audio = audioContext();
  // Allowed to start without a gesture, but a context may still begin suspended.
  if (audio.state === "suspended") await audio.resume();
  if (!wanted()) return;
  sound.playing?.stop();
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(audio.destination);
  source.onended = () => {
    if (sound.playing === source) sound.playing = undefined;
    onEnded();
  };
  sound.playing = source;
  source.start();
}

/** Plays a sound by the flag as it stood before this request; never fails. */
export function playSound(name: SoundName): Promise<void> {
  const allowed = soundsAllowed;
  void refreshSoundFlag();
  if (!allowed) return Promise.resolve();

  return new Promise<void>((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let settled = false;
    const finish = () => {
      if (settled) return;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      resolve();
    };
    const fail = (error: unknown) => {
      console.warn(`[Sounds] Couldn't play ${name}: ${soundFailureText(error)}`);
      finish();
    };
    try {
      const sound = soundFor(name);
      timer = setTimeout(finish, SOUND_WAIT_LIMIT_MS);
      start(sound, finish, () => !settled).catch(fail);
    } catch (error) {
      fail(error);
    }
  });
}

/** Reads and decodes the three sounds and refreshes the flag. */
export async function preloadSounds(): Promise<void> {
  for (const name of Object.keys(SOUND_URLS) as SoundName[]) {
    try {
      soundFor(name).decoded.catch((error: unknown) => {
        console.warn(`[Sounds] Couldn't load ${name}: ${soundFailureText(error)}`);
      });
    } catch (error) {
      console.warn(`[Sounds] Couldn't load ${name}: ${soundFailureText(error)}`);
    }
  }
  await refreshSoundFlag();
}

/** For tests: forget the cache, the audio context and the flag. */
export function resetSoundsForTests(): void {
  cache.clear();
  context = undefined;
  soundsAllowed = true;
}
