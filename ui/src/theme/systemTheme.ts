// Whether the desktop is in dark mode: asked from the window first, the web
// view's media query when the window cannot answer.

import { listen } from "../lib/bridge";
import { windowTheme } from "../services/commands";
import { WINDOW_THEME_CHANGED } from "../lib/events";

export const DARK_QUERY = "(prefers-color-scheme: dark)";

export function mediaPrefersDark(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(DARK_QUERY).matches
    : false;
}

export async function windowPrefersDark(): Promise<boolean> {
  try {
    const theme = await windowTheme();
    return theme === "dark";
  } catch {
    return mediaPrefersDark();
  }
}

/** Follows the media query's changes until the returned function is called. */
export function watchMediaDark(onChange: (dark: boolean) => void): () => void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(DARK_QUERY);
  const handler = (event: MediaQueryListEvent) => onChange(event.matches);
  query.addEventListener("change", handler);
  return () => query.removeEventListener("change", handler);
}

/**
 * Calls `onChange` with the desktop's dark choice each time it changes, until
 * the returned function is called.
 */
export function watchSystemDark(onChange: (dark: boolean) => void): () => void {
  let stopped = false;
  let stop: (() => void) | null = null;

  const useMediaQuery = () => {
    if (!stopped) stop = watchMediaDark(onChange);
  };

  try {
    listen<string>(WINDOW_THEME_CHANGED, (event) => onChange(event.payload === "dark"))
      .then((unlisten) => {
        if (stopped) unlisten();
        else stop = unlisten;
      })
      .catch(useMediaQuery);
  } catch {
    useMediaQuery();
  }

  return () => {
    stopped = true;
    stop?.();
  };
}
