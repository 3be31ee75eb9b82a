// The start, stop and paste sounds. The flag and the decoded sounds are cached so that a
// sound starts without waiting for the settings.
//
// The sounds play through the page's audio context rather than audio elements: the
// engine's media elements cannot load the program's own addresses, and a media element's
// first play starts late or not at all, so a short sound is often never heard. The bytes
// come from the program itself and are decoded once.
//
// An open output context is a playback stream in the sound server for as long as it lives:
// the sound card never sleeps, the desktop lists the program as always playing, and the
// engine's audio threads keep running. So the sounds are decoded by an offline context,
// whose buffers any context can play, and the output exists only while a sound plays.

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

/** How long the output stays open after the last sound has ended: the sound server still
 *  holds the sound's last moments when the engine reports the end, and closing at once
 *  cuts them off. A sound asked for in the meantime plays on the same output. */
export const OUTPUT_RELEASE_DELAY_MS = 250;

// The engine's own output rate; a buffer decoded at another rate would be resampled as it
// plays, which costs a little on every sound.
const DECODING_RATE = 44100;

interface CachedSound {
  // Fails when the bytes can't be read or decoded.
  decoded: Promise<AudioBuffer>;
  // The sound's current playing, stopped when the sound is asked for again.
  playing?: AudioBufferSourceNode;
}

const cache = new Map<SoundName, CachedSound>();
let decoder: BaseAudioContext | undefined;
let output: AudioContext | undefined;
// The sounds starting or playing on the output; it is let go once there are none.
let outputHolders = 0;
let releaseTimer: ReturnType<typeof setTimeout> | undefined;
let soundsAllowed = true;

/** What went wrong, in words: the failure's own name and message. */
export function soundFailureText(error: unknown): string {
  if (error instanceof Error || (typeof error === "object" && error !== null && "name" in error)) {
    const { name, message } = error as { name: unknown; message?: unknown };
    return message ? `${String(name)}: ${String(message)}` : String(name);
  }
  return String(error);
}

function decodingContext(): BaseAudioContext {
  decoder ??= new OfflineAudioContext(1, 1, DECODING_RATE);
  return decoder;
}

function holdOutput(): AudioContext {
  if (releaseTimer !== undefined) {
    clearTimeout(releaseTimer);
    releaseTimer = undefined;
  }
  output ??= new AudioContext();
  outputHolders += 1;
  return output;
}

// Closing, not suspending, is what surely ends the stream and the engine's audio threads.
function letGoOfOutput(): void {
  outputHolders -= 1;
  if (outputHolders > 0 || releaseTimer !== undefined) return;
  releaseTimer = setTimeout(() => {
    releaseTimer = undefined;
    if (outputHolders > 0 || !output) return;
    const closing = output;
    output = undefined;
    closing.close().catch((error: unknown) => {
      console.warn(`[Sounds] Couldn't close the output: ${soundFailureText(error)}`);
    });
  }, OUTPUT_RELEASE_DELAY_MS);
}

function soundFor(name: SoundName): CachedSound {
  let sound = cache.get(name);
  if (!sound) {
    const decoded = readAsset(SOUND_URLS[name]).then((bytes) => decodingContext().decodeAudioData(bytes));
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
  if (!wanted()) return;
  const audio = holdOutput();
  let held = true;
  const letGo = () => {
    if (!held) return;
    held = false;
    letGoOfOutput();
  };
  try {
    // Allowed to start without a gesture, but a new context may still begin suspended.
    if (audio.state === "suspended") await audio.resume();
    if (!wanted()) {
      letGo();
      return;
    }
    sound.playing?.stop();
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.onended = () => {
      if (sound.playing === source) sound.playing = undefined;
      letGo();
      onEnded();
    };
    sound.playing = source;
    source.start();
  } catch (error) {
    letGo();
    throw error;
  }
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

/** For tests: forget the cache, the audio contexts and the flag. */
export function resetSoundsForTests(): void {
  cache.clear();
  if (releaseTimer !== undefined) clearTimeout(releaseTimer);
  releaseTimer = undefined;
  decoder = undefined;
  output = undefined;
  outputHolders = 0;
  soundsAllowed = true;
}
