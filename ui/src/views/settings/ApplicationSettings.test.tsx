import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import cmakeLists from "../../../../CMakeLists.txt?raw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "../../lib/types";
import { useSettingsStore } from "../../stores/settingsStore";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { AboutPage, PRIVACY_URL, TERMS_URL } from "./AboutPage";
import { ApplicationSettings, formatMinutes } from "./ApplicationSettings";

let bridge: FakeBridge;

// The version as the top CMakeLists.txt sets it, read here on its own.
function projectVersion(): string {
  return /project\(tovi VERSION (\S+) /.exec(cmakeLists)![1];
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  useSettingsStore.setState({ ...DEFAULT_SETTINGS, error: null });
  bridge = installFakeBridge({ strict: true })
    .on("get_transcription_stats", () => ({ total_words: 1234, total_duration: 89, total_count: 12 }))
    .on("set_settings", () => null)
    .on("show_record_button_window", () => null)
    .on("hide_record_button_window", () => null)
    .on("plugin:shell|open", () => null);
});

afterEach(() => removeFakeBridge());

describe("ApplicationSettings", () => {
  it.each([
    [0, "0m"],
    [29, "0m"],
    [30, "1m"],
    [89, "1m"],
    [90, "2m"],
  ])("shows %i seconds as %s", (seconds, shown) => {
    expect(formatMinutes(seconds)).toBe(shown);
  });

  it("shows the usage figures once loaded, and only the title when loading fails", async () => {
    const view = render(<ApplicationSettings />);
    expect(await screen.findByText("Words transcribed")).toBeTruthy();
    expect(screen.getByText("Total transcriptions").previousSibling!.textContent).toBe("12");
    expect(screen.getByText("Words transcribed").previousSibling!.textContent).toBe("1234");
    expect(screen.getByText("Audio recorded").previousSibling!.textContent).toBe("1m");
    view.unmount();

    bridge.fail("get_transcription_stats", "Database not initialized");
    render(<ApplicationSettings />);
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith("Failed to load application data:", "Database not initialized"),
    );
    expect(screen.getByText("Usage")).toBeTruthy();
    expect(screen.queryByText("Words transcribed")).toBeNull();
  });

  it("saves the floating button first, then shows or hides the window", async () => {
    render(<ApplicationSettings />);
    const toggle = screen.getByRole("switch", { name: /Show floating record button/ });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle);
    await waitFor(() => expect(bridge.callsOf("show_record_button_window")).toHaveLength(1));
    expect(bridge.commandNames().filter((name) => name !== "get_transcription_stats")).toEqual([
      "set_settings",
      "show_record_button_window",
    ]);
    const saved = bridge.callsOf("set_settings")[0].settings as Record<string, unknown>;
    expect(Object.keys(saved)).toHaveLength(13);
    expect(saved.showRecordButton).toBe(true);
    expect(toggle.getAttribute("aria-checked")).toBe("true");

    fireEvent.click(toggle);
    await waitFor(() => expect(bridge.callsOf("hide_record_button_window")).toHaveLength(1));
    expect(toggle.getAttribute("aria-checked")).toBe("false");
  });

  it("leaves a switch where it was when saving fails, yet still shows the window", async () => {
    bridge.fail("set_settings", "Permission denied");
    render(<ApplicationSettings />);
    fireEvent.click(screen.getByRole("switch", { name: /Show floating record button/ }));
    await waitFor(() => expect(bridge.callsOf("show_record_button_window")).toHaveLength(1));
    expect(screen.getByRole("switch", { name: /Show floating record button/ }).getAttribute("aria-checked")).toBe(
      "false",
    );
    expect(useSettingsStore.getState().error).toBe("Permission denied");
  });

  it("toggles sounds from its label as from the switch", async () => {
    render(<ApplicationSettings />);
    fireEvent.click(screen.getByText("Enable sounds"));
    await waitFor(() => expect(useSettingsStore.getState().allowSounds).toBe(false));
    expect((bridge.callsOf("set_settings")[0].settings as Record<string, unknown>).allowSounds).toBe(false);
    expect(screen.getByRole("switch", { name: /Enable sounds/ }).getAttribute("aria-checked")).toBe("false");
  });
});

describe("AboutPage", () => {
  it("shows the fixed version and opens the legal pages without leaving", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
    render(<AboutPage />);
    expect(screen.getByText(`Version ${projectVersion()}`)).toBeTruthy();
    expect(screen.getByText("tiny.en (quantized)")).toBeTruthy();
    expect(screen.getByText("Platform").nextSibling!.textContent).toBe("Linux x86_64");
    fireEvent.click(screen.getByRole("button", { name: /Terms of Service/ }));
    fireEvent.click(screen.getByRole("button", { name: /Privacy Policy/ }));
    await waitFor(() => expect(bridge.callsOf("plugin:shell|open")).toHaveLength(2));
    expect(bridge.callsOf("plugin:shell|open")).toEqual([{ path: TERMS_URL }, { path: PRIVACY_URL }]);
    expect(TERMS_URL).toMatch(/^https:\/\/[^/]+\/terms$/);
    expect(PRIVACY_URL).toMatch(/^https:\/\/[^/]+\/privacy$/);
    expect(screen.getByText("About")).toBeTruthy();
  });

  it("only logs a link that cannot be opened", async () => {
    bridge.fail("plugin:shell|open", "Command open not allowed by ACL");
    render(<AboutPage />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Privacy Policy/ }));
    });
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith("Failed to open link:", "Command open not allowed by ACL"),
    );
  });
});
