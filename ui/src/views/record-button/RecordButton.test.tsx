import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_KEYBINDS, DEFAULT_SETTINGS, type MicPermission, type RecordingState } from "../../lib/types";
import { setPlatformForTests } from "../../services/platform";
import { useMicPermissionStore } from "../../stores/micPermissionStore";
import { resetRecordingControllerForTests, useRecordingStore } from "../../stores/recordingStore";
import { flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { RecordButton } from "./RecordButton";
import { RecordButtonWindow } from "./RecordButtonWindow";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge()
    .on("get_settings", { ...DEFAULT_SETTINGS })
    .on("get_keybinds", { ...DEFAULT_KEYBINDS })
    .on("check_microphone_permission", { status: "not-applicable", permission_type: "microphone", prompt_shown: null, error: null });
  resetRecordingControllerForTests();
  useMicPermissionStore.setState({ status: "granted" });
  setPlatformForTests("linux");
});

afterEach(() => {
  resetRecordingControllerForTests();
  setPlatformForTests(null);
});

function show(recordingState: RecordingState, extra: Partial<{ secondsRemaining: number | null; waveformLevel: number }> = {}) {
  useRecordingStore.setState({ recordingState, ...extra });
  return render(<RecordButton />);
}

describe("RecordButton looks", () => {
  it.each<[RecordingState, string, string]>([
    ["idle", "Start recording", "border-white"],
    ["recording", "Stop recording", "recording-glow-red"],
    ["transcribing", "Transcribing audio", "bg-[#eab308]"],
  ])("%s shows the %s button", (state, name, className) => {
    show(state);
    const button = screen.getByRole("button", { name });
    expect(button.className).toContain(className);
    expect(button.hasAttribute("disabled")).toBe(state === "transcribing");
    expect(button.getAttribute("aria-busy")).toBe(state === "transcribing" ? "true" : null);
    expect(screen.queryByText("Recording") !== null).toBe(state === "recording");
    expect(screen.queryByRole("button", { name: "Cancel recording" }) !== null).toBe(state === "recording");
  });

  it("scales the halo with the level", () => {
    show("recording", { waveformLevel: 0.5 });
    expect(screen.getByTestId("record-halo").style.transform).toBe("scale(1.2)");
  });

  it.each([
    [null, null],
    [11, "text-white/70"],
    [10, "text-[#f87171]"],
  ])("with %s seconds left the countdown reads %s", (seconds, colour) => {
    show("recording", { secondsRemaining: seconds });
    const countdown = screen.queryByTestId("record-countdown");
    if (seconds === null) {
      expect(countdown).toBeNull();
      return;
    }
    expect(countdown?.textContent).toBe(`${seconds}s`);
    expect(countdown?.className).toContain(colour);
    expect(countdown?.className.includes("font-semibold")).toBe(seconds <= 10);
  });

  it.each<[MicPermission, RecordingState, boolean]>([
    ["denied", "idle", true],
    ["restricted", "idle", true],
    ["denied", "recording", false],
    ["restricted", "transcribing", false],
    ["unknown", "idle", false],
    ["checking", "idle", false],
  ])("permission %s in %s shows the denied look: %s", (status, state, denied) => {
    useMicPermissionStore.setState({ status });
    show(state);
    expect(screen.queryByText("Microphone access required") !== null).toBe(denied);
    if (denied) {
      expect(screen.getByTitle("Open System Settings")).toBeTruthy();
      expect(screen.getByRole("button", { name: "Open Sound Settings" })).toBeTruthy();
    }
  });

  it("the denied look's buttons open the settings page", async () => {
    useMicPermissionStore.setState({ status: "denied" });
    show("idle");
    fireEvent.click(screen.getByRole("button", { name: "Open Sound Settings" }));
    fireEvent.click(screen.getByTitle("Open System Settings"));
    await flush();
    expect(bridge.callsOf("open_microphone_settings")).toHaveLength(2);
  });
});

describe("RecordButton clicks", () => {
  it("does nothing while transcribing", async () => {
    show("transcribing");
    fireEvent.click(screen.getByRole("button", { name: "Transcribing audio" }));
    await flush();
    expect(bridge.commandNames().filter((name) => name !== "update_tray_icon")).toEqual([]);
  });

  it("starts from idle and cancels from the capsule", async () => {
    show("idle");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
      await vi.waitFor(() => expect(bridge.callsOf("start_recording")).toHaveLength(1));
    });
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Stop recording" })).toBeTruthy());
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Cancel recording" }));
      await flush();
    });
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
  });

  it("stops with the reason button", async () => {
    show("recording");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Stop recording" }));
      await flush();
    });
    const lines = bridge.callsOf("plugin:log|log").map((args) => args.message);
    expect(lines[0]).toMatch(/^\[Recording\] stop requested: reason=button state=recording/);
  });
});

describe("RecordButtonWindow", () => {
  it("makes the window transparent while it is shown and carries the drag region", () => {
    const view = render(<RecordButtonWindow />);
    expect(document.documentElement.classList.contains("transparent-window")).toBe(true);
    expect(document.body.classList.contains("transparent-window")).toBe(true);
    expect(view.container.firstElementChild?.hasAttribute("data-tovi-drag-region")).toBe(true);
    view.unmount();
    expect(document.documentElement.classList.contains("transparent-window")).toBe(false);
    expect(document.body.classList.contains("transparent-window")).toBe(false);
  });
});
