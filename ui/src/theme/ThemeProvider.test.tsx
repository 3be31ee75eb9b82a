import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WINDOW_THEME_CHANGED } from "../lib/events";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { AppearanceSettings } from "../views/settings/AppearanceSettings";
import { ThemeProvider, useTheme } from "./ThemeProvider";

/** The system's colour-scheme query, which the window's theme stands in for when it fails. */
interface Media {
  dark: boolean;
  listeners: Set<(event: { matches: boolean }) => void>;
}

let bridge: FakeBridge;
let media: Media;

/** A window whose theme query answers `windowTheme`, or fails when it is an Error. */
function installDesktop({
  windowTheme = "light",
  listenFails = false,
  mediaDark = false,
}: { windowTheme?: string | Error; listenFails?: boolean; mediaDark?: boolean } = {}) {
  bridge = installFakeBridge({ strict: true });
  if (windowTheme instanceof Error) bridge.fail("plugin:window|theme", windowTheme.message);
  else bridge.on("plugin:window|theme", windowTheme);
  if (listenFails) bridge.listenFailure = "listen refused";
  media = { dark: mediaDark, listeners: new Set() };
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return media.dark;
    },
    addEventListener: (_: string, listener: (event: { matches: boolean }) => void) => media.listeners.add(listener),
    removeEventListener: (_: string, listener: (event: { matches: boolean }) => void) =>
      media.listeners.delete(listener),
  })) as unknown as typeof window.matchMedia;
}

function windowThemeChanged(theme: string) {
  act(() => bridge.deliver(WINDOW_THEME_CHANGED, theme));
}

function mediaChanged(dark: boolean) {
  media.dark = dark;
  act(() => {
    for (const listener of media.listeners) listener({ matches: dark });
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
  removeFakeBridge();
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
    await waitFor(() => expect(media.listeners.size).toBeGreaterThan(0));
    mediaChanged(false);
    expect(root.getAttribute("data-theme")).toBe("light");
  });

  it("lets the media query answer a failed window question, but only the subscription follow changes", async () => {
    installDesktop({ windowTheme: new Error("plugin:window|theme not allowed"), mediaDark: true });
    renderAppearance();
    await waitFor(() => expect(root.getAttribute("data-theme")).toBe("dark"));
    await waitFor(() => expect(bridge.listenerCount(WINDOW_THEME_CHANGED)).toBe(1));
    expect(media.listeners.size).toBe(0);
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
    expect(bridge.listenerCount(WINDOW_THEME_CHANGED)).toBe(0);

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
