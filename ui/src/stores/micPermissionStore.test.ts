import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { mapMicrophoneStatus, useMicPermissionStore } from "./micPermissionStore";

let bridge: FakeBridge;
const answer = (status: string) => ({ status, permission_type: "microphone", prompt_shown: null, error: null });

beforeEach(() => {
  bridge = installFakeBridge();
  useMicPermissionStore.setState({ status: "checking" });
});

describe("micPermissionStore", () => {
  it.each([
    ["granted", "granted"],
    ["denied", "denied"],
    ["not-determined", "not-determined"],
    ["restricted", "restricted"],
    ["not-applicable", "granted"],
    ["prompt", "unknown"],
    ["toString", "unknown"],
  ])("maps %s to %s", (status, mapped) => {
    expect(mapMicrophoneStatus(status)).toBe(mapped);
  });

  it("stores unknown when the check fails", async () => {
    bridge.fail("check_microphone_permission", "boom");
    expect(await useMicPermissionStore.getState().checkPermission()).toBe("unknown");
    expect(useMicPermissionStore.getState().status).toBe("unknown");
  });

  it("opens and closes a microphone stream where the system keeps no grant, then checks", async () => {
    const stop = vi.fn();
    const getUserMedia = vi.fn(async () => ({ getTracks: () => [{ stop }, { stop }] }));
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia } });
    bridge.on("request_microphone_permission", answer("not-applicable"));
    bridge.on("check_microphone_permission", answer("not-applicable"));
    expect(await useMicPermissionStore.getState().requestPermission()).toBe("granted");
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true });
    expect(stop).toHaveBeenCalledTimes(2);
  });

  it("still answers the check when the stream can't be opened", async () => {
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: { getUserMedia: async () => Promise.reject(new Error("NotAllowedError")) },
    });
    bridge.on("request_microphone_permission", answer("not-applicable"));
    bridge.on("check_microphone_permission", answer("denied"));
    expect(await useMicPermissionStore.getState().requestPermission()).toBe("denied");
  });
});
