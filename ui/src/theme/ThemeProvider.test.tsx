import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WINDOW_THEME_CHANGED } from "../lib/events";
import { AppearanceSettings } from "../views/settings/AppearanceSettings";
import { ThemeProvider, useTheme } from "./ThemeProvider";

type Handler = (event: { event: string; payload: unknown }) => void;

interface Desktop {
  /** Answer of the window's theme query, or an error to make it fail. */
  windowTheme: string | Error;
  listenFails: boolean;
  handlers: Map<string, Set<Handler>>;
  mediaDark: boolean;
  mediaListeners: Set<(event: { matches: boolean }) => void>;
}

let desktop: Desktop;

function installDesktop(overrides: Partial<Desktop> = {}) {
  desktop = {
    windowTheme: "light",
    listenFails: false,
    handlers: new Map(),
    mediaDark: false,
    mediaListeners: new Set(),
    ...overrides,
  };
  window.__TOVI__ = {
    core: {
      async invoke(command) {
        if (command !== "plugin:window|theme") throw `unexpected ${command}`;
        if (desktop.windowTheme instanceof Error) throw desktop.windowTheme.message;
        return desktop.windowTheme;
      },
    },
    event: {
      async listen(name, handler) {
        if (desktop.listenFails) throw "listen refused";
        const set = desktop.handlers.get(name) ?? new Set();
        set.add(handler as Handler);
        desktop.handlers.set(name, set);
        return () => set.delete(handler as Handler);
      },
      async emit() {},
    },
  };
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return desktop.mediaDark;
    },
    addEventListener: (_: string, listener: (event: { matches: boolean }) => void) =>
      desktop.mediaListeners.add(listener),
    removeEventListener: (_: string, listener: (event: { matches: boolean }) => void) =>
      desktop.mediaListeners.delete(listener),
  })) as unknown as typeof window.matchMedia;
}

function windowThemeChanged(theme: string) {
  act(() => {
    for (const handler of desktop.handlers.get(WINDOW_THEME_CHANGED) ?? []) {
      handler({ event: WINDOW_THEME_CHANGED, payload: theme });
    }
  });
}

function mediaChanged(dark: boolean) {
  desktop.mediaDark = dark;
  act(() => {
    for (const listener of desktop.mediaListeners) listener({ matches: dark });
  });
}

const root = document.documentElement;

function renderAppearance() {
  return render(
    <ThemeProvider>
      <AppearanceSettings />
    </ThemeProvider>,
  );
}

function currentlyUsing() {
  return screen.getByText("Currently using:").textContent;
}

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute("style");
  root.removeAttribute("data-theme");
  root.className = "";
});

afterEach(() => {
  delete window.__TOVI__;
});

describe("ThemeProvider", () => {
  it("follows the window's theme in system mode, and its changes without a reload", async () => {
    installDesktop({ windowTheme: "dark" });
    renderAppearance();
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("dark"));
    expect(root.classList.contains("dark")).toBe(true);
    expect(currentlyUsing()).toBe("Currently using: System (Dark)");
    expect(screen.getByRole("button", { name: "System" }).getAttribute("aria-pressed")).toBe("true");

    windowThemeChanged("light");
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(root.classList.contains("dark")).toBe(false);
    expect(currentlyUsing()).toBe("Currently using: System (Light)");
  });

  it("asks the media query when the window cannot tell, and watches it when events cannot be had", async () => {
    installDesktop({ windowTheme: new Error("no window"), listenFails: true, mediaDark: true });
    renderAppearance();
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("dark"));
    await waitFor(() => expect(desktop.mediaListeners.size).toBeGreaterThan(0));
    mediaChanged(false);
    expect(root.getAttribute("data-theme")).toBe("light");
  });

  it("lets the media query answer a failed window question, but only the subscription follow changes", async () => {
    installDesktop({ windowTheme: new Error("plugin:window|theme not allowed"), mediaDark: true });
    renderAppearance();
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("dark"));
    await waitFor(() => expect(desktop.handlers.get(WINDOW_THEME_CHANGED)?.size).toBe(1));
    expect(desktop.mediaListeners.size).toBe(0);
    windowThemeChanged("light");
    expect(root.getAttribute("data-theme")).toBe("light");
    mediaChanged(true);
    expect(root.getAttribute("data-theme")).toBe("light");
  });

  it("stores a chosen theme, applies it and stops following the desktop", async () => {
    installDesktop({ windowTheme: "light" });
    renderAppearance();
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("light"));

    fireEvent.click(screen.getByRole("button", { name: "Vampire" }));
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("vampire"));
    expect(localStorage.getItem("tovi-theme")).toBe("vampire");
    expect(root.classList.contains("dark")).toBe(true);
    expect(root.style.getPropertyValue("--color-primary-hover")).toBe("#ff6969");
    expect(currentlyUsing()).toBe("Currently using: Vampire");
    expect(desktop.handlers.get(WINDOW_THEME_CHANGED)?.size ?? 0).toBe(0);

    windowThemeChanged("dark");
    expect(root.getAttribute("data-theme")).toBe("vampire");

    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("light"));
    expect(root.classList.contains("dark")).toBe(false);
    expect(root.style.getPropertyValue("--color-card-hover")).toBe("#f9fafb");
    expect(root.style.getPropertyValue("--color-primary-hover")).toBe("#4f52dd");
  });

  it("applies light for an unknown stored mode and selects no tile", async () => {
    localStorage.setItem("tovi-theme", "sepia");
    installDesktop({ windowTheme: "dark" });
    renderAppearance();
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("light"));
    expect(currentlyUsing()).toBe("Currently using: Light");
    const pressed = screen.getAllByRole("button").filter((tile) => tile.getAttribute("aria-pressed") === "true");
    expect(pressed).toEqual([]);
  });

  it("refuses useTheme outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Orphan() {
      useTheme();
      return null;
    }
    expect(() => render(<Orphan />)).toThrow("useTheme must be used within a ThemeProvider");
  });
});
