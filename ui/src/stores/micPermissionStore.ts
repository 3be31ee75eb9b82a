import { create } from "zustand";
import type { MicPermission } from "../lib/types";
import { checkMicrophonePermission, requestMicrophonePermission } from "../services/commands";

const STATUS_MAP: Record<string, MicPermission> = {
  granted: "granted",
  denied: "denied",
  "not-determined": "not-determined",
  restricted: "restricted",
  // The system keeps no separate grant: the web view asks when the microphone opens.
  "not-applicable": "granted",
};

export function mapMicrophoneStatus(status: string): MicPermission {
  return Object.hasOwn(STATUS_MAP, status) ? STATUS_MAP[status] : "unknown";
}

interface MicPermissionState {
  status: MicPermission;
  checkPermission: () => Promise<MicPermission>;
  requestPermission: () => Promise<MicPermission>;
}

export const useMicPermissionStore = create<MicPermissionState>()((set, get) => ({
  status: "checking",

  async checkPermission() {
    let status: MicPermission;
    try {
      status = mapMicrophoneStatus((await checkMicrophonePermission()).status);
    } catch (error) {
      console.warn("[MicPermission] check failed:", error);
      status = "unknown";
    }
    set({ status });
    return status;
  },

  async requestPermission() {
    try {
      const answer = await requestMicrophonePermission();
      if (answer.status === "not-applicable") {
        // Opening a stream is what makes the web view ask the system for access.
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        for (const track of stream.getTracks()) track.stop();
      }
    } catch (error) {
      console.warn("[MicPermission] request failed:", error);
    }
    return get().checkPermission();
  },
}));

export const micPermissionStore = useMicPermissionStore;
