// The recording look's motion (the glow and the halo) drawn at a pace of its own. Left to
// the engine, the glow's animation redraws the window at the display's rate, and the halo's
// transition, begun by each level at its own moment, adds frames of its own in between: in a
// window that draws without a graphics processor each frame costs the same whatever it
// changes, so the two together cost a good part of a core. Here both advance together,
// twenty times a second: the glow's own CSS animation (its keyframes, duration and easing)
// is held and moved on at each frame, and the halo's 75 ms transition to each new level is
// drawn in the same frames.

import { useLayoutEffect, type RefObject } from "react";
import { useRecordingStore } from "../../stores/recordingStore";

/** The glow's animation in the style sheet. */
export const GLOW_ANIMATION = "recording-glow";
/** Time between two frames of the recording look: twenty a second. */
export const PULSE_FRAME_MS = 50;
/** The halo moves to each new level over this time. */
export const HALO_TRANSITION_MS = 75;

export function haloScale(level: number): number {
  return 1 + 0.4 * level;
}

/** Eased out: fast at first, settling on the new size. */
function eased(progress: number): number {
  return 1 - (1 - progress) * (1 - progress);
}

function glowAnimations(element: Element): Animation[] {
  // Engines without the Web Animations interface run the animation themselves.
  if (typeof element.getAnimations !== "function") return [];
  return element
    .getAnimations()
    .filter((animation) => (animation as CSSAnimation).animationName === GLOW_ANIMATION);
}

/**
 * While `recording`, draws the glow of `button` and the scale of `halo` from the store's
 * level, at `PULSE_FRAME_MS`. The halo's scale is this hook's alone: the element takes no
 * transform from its props.
 */
export function useRecordingPulse(
  recording: boolean,
  button: RefObject<HTMLElement | null>,
  halo: RefObject<HTMLElement | null>,
): void {
  useLayoutEffect(() => {
    if (!recording) return;
    const started = performance.now();
    let from = haloScale(useRecordingStore.getState().waveformLevel);
    let to = from;
    let since = started;

    const scaleAt = (now: number) => from + (to - from) * eased(Math.min(1, (now - since) / HALO_TRANSITION_MS));

    const frame = () => {
      const now = performance.now();
      if (button.current) {
        for (const animation of glowAnimations(button.current)) {
          if (animation.playState !== "paused") animation.pause();
          animation.currentTime = now - started;
        }
      }
      if (halo.current) halo.current.style.transform = `scale(${scaleAt(now)})`;
    };

    // A new level only sets where the halo goes from its moment on: the next frames show it,
    // so the levels, whatever their own rhythm, add no frames.
    const unsubscribe = useRecordingStore.subscribe((state, previous) => {
      if (state.waveformLevel === previous.waveformLevel) return;
      const now = performance.now();
      from = scaleAt(now);
      to = haloScale(state.waveformLevel);
      since = now;
    });
    frame();
    const timer = setInterval(frame, PULSE_FRAME_MS);
    return () => {
      clearInterval(timer);
      unsubscribe();
    };
  }, [recording, button, halo]);
}
