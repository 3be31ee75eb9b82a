// The three colour themes of the interface. The mode "system" is not a theme:
// it resolves to "light" or "dark" after the desktop's choice.

export type ThemeIcon = "sun" | "moon" | "droplet";

export interface ThemePalette {
  primary: string;
  background: string;
  foreground: string;
  card: string;
  cardForeground: string;
  border: string;
  muted: string;
  mutedForeground: string;
  accent: string;
  accentForeground: string;
  success: string;
  warning: string;
  error: string;
  info: string;
}

export interface RecordButtonColors {
  idle: string;
  preparing: string;
  recording: string;
  processing: string;
  icon: string;
  pulseRing: string;
}

export interface Theme {
  id: string;
  name: string;
  icon: ThemeIcon;
  isDark: boolean;
  palette: ThemePalette;
  recordButton: RecordButtonColors;
}

/** "system", or a theme id; any other stored text is kept and resolves to light. */
export type ThemeMode = "system" | "light" | "dark" | "vampire" | (string & {});

export const lightTheme: Theme = {
  id: "light",
  name: "Light",
  icon: "sun",
  isDark: false,
  palette: {
    primary: "#6366f1",
    background: "#ffffff",
    foreground: "#111827",
    card: "#ffffff",
    cardForeground: "#111827",
    border: "#e5e7eb",
    muted: "#f3f4f6",
    mutedForeground: "#6b7280",
    accent: "#6366f1",
    accentForeground: "#ffffff",
    success: "#22c55e",
    warning: "#f59e0b",
    error: "#ef4444",
    info: "#3b82f6",
  },
  recordButton: {
    idle: "#e5e7eb",
    preparing: "#fbbf24",
    recording: "#22c55e",
    processing: "#f59e0b",
    icon: "#374151",
    pulseRing: "rgba(34, 197, 94, 0.3)",
  },
};

export const darkTheme: Theme = {
  id: "dark",
  name: "Dark",
  icon: "moon",
  isDark: true,
  palette: {
    primary: "#818cf8",
    background: "#111827",
    foreground: "#f9fafb",
    card: "#1f2937",
    cardForeground: "#f9fafb",
    border: "#374151",
    muted: "#374151",
    mutedForeground: "#9ca3af",
    accent: "#818cf8",
    accentForeground: "#ffffff",
    success: "#4ade80",
    warning: "#fbbf24",
    error: "#f87171",
    info: "#60a5fa",
  },
  recordButton: {
    idle: "#374151",
    preparing: "#fbbf24",
    recording: "#4ade80",
    processing: "#fbbf24",
    icon: "#e5e7eb",
    pulseRing: "rgba(74, 222, 128, 0.3)",
  },
};

export const vampireTheme: Theme = {
  id: "vampire",
  name: "Vampire",
  icon: "droplet",
  isDark: true,
  palette: {
    primary: "#ff5555",
    background: "#0d0d0d",
    foreground: "#f8f8f2",
    card: "#1a1a1a",
    cardForeground: "#f8f8f2",
    border: "#2d2d2d",
    muted: "#2d2d2d",
    mutedForeground: "#6272a4",
    accent: "#bd93f9",
    accentForeground: "#f8f8f2",
    success: "#50fa7b",
    warning: "#ffb86c",
    error: "#ff5555",
    info: "#8be9fd",
  },
  recordButton: {
    idle: "#bd93f9",
    preparing: "#ffb86c",
    recording: "#ff5555",
    processing: "#ffb86c",
    icon: "#f8f8f2",
    pulseRing: "rgba(255, 85, 85, 0.3)",
  },
};

export const availableThemes: readonly Theme[] = [lightTheme, darkTheme, vampireTheme];

export function resolveTheme(mode: string, systemIsDark: boolean): Theme {
  if (mode === "system") return systemIsDark ? darkTheme : lightTheme;
  return availableThemes.find((theme) => theme.id === mode) ?? lightTheme;
}

/**
 * Adds `amount` to each of the red, green and blue bytes of a "#rrggbb"
 * colour, clamping each byte to 0..255.
 */
export function shiftColor(color: string, amount: number): string {
  const value = parseInt(color.replace(/^#/, ""), 16);
  const clamp = (byte: number) => Math.min(255, Math.max(0, byte + amount));
  const red = clamp((value >> 16) & 0xff);
  const green = clamp((value >> 8) & 0xff);
  const blue = clamp(value & 0xff);
  return "#" + ((red << 16) | (green << 8) | blue).toString(16).padStart(6, "0");
}

/** The custom properties the style sheet reads, in the order they are set. */
export function themeProperties(theme: Theme): Array<[string, string]> {
  const { palette: p, recordButton: r, isDark } = theme;
  const shift = isDark ? 20 : -20;
  return [
    ["--color-background", p.background],
    ["--color-background-secondary", p.muted],
    ["--color-background-tertiary", p.card],
    ["--color-card", p.card],
    ["--color-card-hover", isDark ? "#2d3748" : "#f9fafb"],
    ["--color-foreground", p.foreground],
    ["--color-foreground-secondary", p.cardForeground],
    ["--color-foreground-muted", p.mutedForeground],
    ["--color-border", p.border],
    ["--color-border-hover", isDark ? "#4b5563" : "#d1d5db"],
    ["--color-primary", p.primary],
    ["--color-primary-hover", shiftColor(p.primary, shift)],
    ["--color-primary-foreground", p.accentForeground],
    ["--color-accent", p.accent],
    ["--color-accent-hover", shiftColor(p.accent, shift)],
    ["--color-accent-foreground", p.accentForeground],
    ["--accent-color", p.accent],
    ["--color-success", p.success],
    ["--color-success-foreground", "#ffffff"],
    ["--color-warning", p.warning],
    ["--color-warning-foreground", "#000000"],
    ["--color-error", p.error],
    ["--color-error-foreground", "#ffffff"],
    ["--color-info", p.info],
    ["--color-info-foreground", "#ffffff"],
    ["--color-muted", p.muted],
    ["--color-muted-foreground", p.mutedForeground],
    ["--color-record-idle", r.idle],
    ["--color-record-preparing", r.preparing],
    ["--color-record-recording", r.recording],
    ["--color-record-processing", r.processing],
    ["--color-record-icon", r.icon],
    ["--color-record-pulse", r.pulseRing],
    ["--color-scrollbar-thumb", isDark ? "rgba(255, 255, 255, 0.2)" : "rgba(0, 0, 0, 0.2)"],
    ["--color-scrollbar-thumb-hover", isDark ? "rgba(255, 255, 255, 0.3)" : "rgba(0, 0, 0, 0.3)"],
  ];
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", theme.isDark);
  root.setAttribute("data-theme", theme.id);
  for (const [name, value] of themeProperties(theme)) {
    root.style.setProperty(name, value);
  }
}
