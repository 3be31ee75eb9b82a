import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  applyTheme,
  availableThemes,
  darkTheme,
  lightTheme,
  resolveTheme,
  type Theme,
  type ThemeMode,
} from "./themes";
import { mediaPrefersDark, watchSystemDark, windowPrefersDark } from "./systemTheme";

export interface ThemeContextValue {
  mode: ThemeMode;
  resolvedTheme: Theme;
  setMode: (mode: ThemeMode) => void;
  isDark: boolean;
  availableThemes: readonly Theme[];
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

function readStoredMode(storageKey: string, fallback: ThemeMode): ThemeMode {
  try {
    const stored = window.localStorage.getItem(storageKey);
    return stored ? stored : fallback;
  } catch {
    return fallback;
  }
}

interface ThemeProviderProps {
  children: ReactNode;
  defaultMode?: ThemeMode;
  storageKey?: string;
}

export function ThemeProvider({
  children,
  defaultMode = "system",
  storageKey = "tovi-theme",
}: ThemeProviderProps) {
  const [mode, setModeState] = useState<ThemeMode>(() => readStoredMode(storageKey, defaultMode));
  // Shown before the first apply; the style sheet's own values hold until then.
  const [resolvedTheme, setResolvedTheme] = useState<Theme>(() =>
    resolveTheme(readStoredMode(storageKey, defaultMode), mediaPrefersDark()),
  );

  useEffect(() => {
    let current = true;
    const show = (theme: Theme) => {
      if (!current) return;
      setResolvedTheme(theme);
      applyTheme(theme);
    };

    if (mode !== "system") {
      show(resolveTheme(mode, false));
      return () => {
        current = false;
      };
    }

    // A change reported while the first question is still out is the newer news.
    let changed = false;
    const follow = (dark: boolean) => {
      changed = true;
      show(dark ? darkTheme : lightTheme);
    };
    void windowPrefersDark().then((dark) => {
      if (!current) return;
      if (!changed) show(dark ? darkTheme : lightTheme);
    });
    // One source of changes: the window's theme events, or the media query only when the
    // subscription to them fails.
    const stopWatching = watchSystemDark(follow);
    return () => {
      current = false;
      stopWatching();
    };
  }, [mode]);

  const setMode = useCallback(
    (next: ThemeMode) => {
      setModeState(next);
      try {
        window.localStorage.setItem(storageKey, next);
      } catch (error) {
        console.warn("Couldn't store the theme:", error);
      }
    },
    [storageKey],
  );

  const value = useMemo<ThemeContextValue>(
    () => ({ mode, resolvedTheme, setMode, isDark: resolvedTheme.isDark, availableThemes }),
    [mode, resolvedTheme, setMode],
  );

  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error("useTheme must be used within a ThemeProvider");
  return context;
}
