import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useMicPermissionStore } from "../../stores/micPermissionStore";
import { resetRecordingControllerForTests } from "../../stores/recordingStore";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { pageNavigation, PermissionsPage } from "./PermissionsPage";

let bridge: FakeBridge;
let permission: string;
let heard: string;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  localStorage.clear();
  permission = "not-applicable";
  heard = "  hello there  ";
  const status = () => ({ status: permission, permission_type: "microphone", prompt_shown: null, error: null });
  bridge = installFakeBridge({ strict: true })
    .on("check_microphone_permission", status)
    .on("request_microphone_permission", status)
    .on("start_recording", () => null)
    .on("stop_recording", () => null)
    .on("cancel_recording", () => null)
    .on("transcribe_recording", () => ({ text: heard, failed_chunks: 0 }));
  useMicPermissionStore.setState({ status: "checking" });
  resetRecordingControllerForTests();
});

afterEach(() => {
  resetRecordingControllerForTests();
  vi.useRealTimers();
  removeFakeBridge();
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const resultLine = () => screen.getByRole("status");

describe("PermissionsPage", () => {
  it("shows the checking row first, then Granted, and finishes the first run on the history", async () => {
    const load = vi.spyOn(pageNavigation, "load").mockImplementation(() => {});
    render(<PermissionsPage />);
    expect(screen.getByText("Welcome to Tovi")).toBeTruthy();
    expect(screen.getByText("· Checking…")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Allow Microphone" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Start using Tovi" })).toHaveProperty("disabled", true);
    expect(screen.getByText("Allow the microphone to continue.")).toBeTruthy();

    await settle();
    expect(screen.getByText("· Granted")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Allow Microphone" })).toBeNull();
    expect(screen.queryByRole("button", { name: /Settings/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Test Mic" })).toBeTruthy();
    expect(screen.queryByText("Allow the microphone to continue.")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Start using Tovi" }));
    expect(localStorage.getItem("hasCompletedOnboarding")).toBe("true");
    expect(load).toHaveBeenCalledWith("/history");
  });

  it("shows the ordinary form without a footer once onboarding is done", async () => {
    localStorage.setItem("hasCompletedOnboarding", "true");
    render(<PermissionsPage />);
    await settle();
    expect(screen.getByText("Permissions")).toBeTruthy();
    expect(screen.getByText("Here's exactly what each permission is for.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Start using Tovi" })).toBeNull();
  });

  it("records for three seconds, transcribes, and shows the trimmed text", async () => {
    render(<PermissionsPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Test Mic" }));
    await settle();
    expect(resultLine().textContent).toBe("Recording for 3 seconds. Say something...");
    expect(resultLine().getAttribute("data-tone")).toBe("progress");
    expect(screen.getByRole("button", { name: "Testing..." })).toHaveProperty("disabled", true);
    const [{ id }] = bridge.callsOf("start_recording");
    expect(bridge.callsOf("stop_recording")).toEqual([]);

    await settle(2999);
    expect(bridge.callsOf("stop_recording")).toEqual([]);
    await settle(1);
    expect(bridge.callsOf("transcribe_recording")).toEqual([{ id }]);
    expect(resultLine().textContent).toBe('Working. We heard: "hello there"');
    expect(resultLine().getAttribute("data-tone")).toBe("success");
    expect(screen.getByRole("button", { name: "Test Mic" })).toHaveProperty("disabled", false);
  });

  it.each([
    ["nothing but spaces is heard", () => (heard = " \n "), "No speech detected. Speak during the 3-second test and try again."],
    [
      "another recording runs",
      () =>
        bridge.fail("start_recording", "Recording is already in progress."),
      "Microphone test failed. Check your microphone and try again.",
    ],
    [
      "every chunk fails",
      () =>
        bridge.fail("transcribe_recording", "All 2 chunks failed to transcribe"),
      "Microphone test failed. Check your microphone and try again.",
    ],
  ])("reports an error when %s", async (_name, arrange, shown) => {
    arrange();
    render(<PermissionsPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Test Mic" }));
    await settle(3000);
    expect(resultLine().textContent).toBe(shown);
    expect(resultLine().getAttribute("data-tone")).toBe("error");
  });

  it("asks for access in a test and stops when it stays refused", async () => {
    permission = "denied";
    render(<PermissionsPage />);
    await settle();
    expect(screen.getByText("· Denied")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Test Mic" }));
    await settle();
    expect(bridge.callsOf("request_microphone_permission")).toHaveLength(1);
    expect(bridge.callsOf("start_recording")).toEqual([]);
    expect(resultLine().textContent).toBe("Microphone access is off. Allow it in System Settings, then test again.");
  });

  it("says so when the settings page cannot be opened", async () => {
    permission = "restricted";
    render(<PermissionsPage />);
    await settle();
    expect(screen.getByText("· Restricted")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Open .* Settings$/ }));
    await settle();
    expect(resultLine().textContent).toMatch(/^Couldn't open System Settings: unexpected command open_microphone_settings$/);
  });
});
