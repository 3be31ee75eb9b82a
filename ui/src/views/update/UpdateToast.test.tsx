import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UpdateToast } from "./UpdateToast";
import type { DownloadEvent, UpdateInfo, Updater } from "./updater";

const UPDATE: UpdateInfo = { version: "4.8.0", currentVersion: "4.7.74", rid: 7 };

interface UpdaterDouble extends Updater {
  checkedWith: Array<Record<string, string> | null>;
  /** Sends a progress event to the running install. */
  send(event: DownloadEvent): void;
  /** Ends the running install, with an error when given one. */
  settle(error?: unknown): void;
  restarted: number;
}

function makeUpdater(found: UpdateInfo | null | Error = UPDATE, headersFail = false): UpdaterDouble {
  let onEvent: ((event: DownloadEvent) => void) | null = null;
  let finish: ((error?: unknown) => void) | null = null;
  const double: UpdaterDouble = {
    checkedWith: [],
    restarted: 0,
    version: async () => {
      if (headersFail) throw new Error("no version");
      return "4.7.74";
    },
    platform: async () => "linux",
    async check(headers) {
      double.checkedWith.push(headers);
      if (found instanceof Error) throw found;
      return found;
    },
    downloadAndInstall(_update, handler) {
      onEvent = handler;
      return new Promise<void>((resolve, reject) => {
        finish = (error) => (error === undefined ? resolve() : reject(error));
      });
    },
    async restart() {
      double.restarted += 1;
    },
    send: (event) => act(() => onEvent!(event)),
    settle: (error) => finish!(error),
  };
  return double;
}

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("UpdateToast", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("checks once, 5000 ms after mounting, with the version and platform headers", async () => {
    const updater = makeUpdater();
    render(<UpdateToast updater={updater} />);
    await flush(4999);
    expect(updater.checkedWith).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
    await flush(1);
    expect(updater.checkedWith).toEqual([{ "X-Tovi-Version": "4.7.74", "X-Tovi-Platform": "linux" }]);
    expect(screen.getByRole("alert").textContent).toContain("Update available");
    expect(screen.getByText("Version 4.8.0")).toBeTruthy();
    expect(console.log).toHaveBeenCalledWith("[updater] Update available: 4.8.0 (current: 4.7.74)");
    await flush(60_000);
    expect(updater.checkedWith).toHaveLength(1);
  });

  it("runs no check when unmounted before the timer fires", async () => {
    const updater = makeUpdater();
    const view = render(<UpdateToast updater={updater} />);
    await flush(3000);
    view.unmount();
    await flush(10_000);
    expect(updater.checkedWith).toEqual([]);
  });

  it.each([
    ["up to date", null, "[updater] App is up to date"],
    ["failing", new Error("no endpoint answered"), "[updater] Failed to check for updates:"],
  ])("shows nothing when the check is %s", async (_name, found, line) => {
    render(<UpdateToast updater={makeUpdater(found)} />);
    await flush(5000);
    expect(screen.queryByRole("alert")).toBeNull();
    const logged = [...vi.mocked(console.log).mock.calls, ...vi.mocked(console.error).mock.calls];
    expect(logged.some((call) => call[0] === line)).toBe(true);
  });

  it("checks without headers when they cannot be built", async () => {
    const updater = makeUpdater(UPDATE, true);
    render(<UpdateToast updater={updater} />);
    await flush(5000);
    expect(updater.checkedWith).toEqual([null]);
    expect(console.warn).toHaveBeenCalledWith("[updater] Couldn't build update-check headers:", expect.any(Error));
    expect(screen.getByRole("alert")).toBeTruthy();
  });

  it("downloads with progress, installs and restarts", async () => {
    const updater = makeUpdater();
    render(<UpdateToast updater={updater} />);
    await flush(5000);
    fireEvent.click(screen.getByText("Install"));
    await flush();
    expect(screen.getByText("Downloading update… 0%")).toBeTruthy();
    expect(screen.queryByText("Install")).toBeNull();
    expect(screen.queryByLabelText("Dismiss update notification")).toBeNull();

    updater.send({ event: "Started", data: { contentLength: 3000 } });
    updater.send({ event: "Progress", data: { chunkLength: 1000 } });
    expect(screen.getByText("Downloading update… 33%")).toBeTruthy();
    updater.send({ event: "Progress", data: { chunkLength: 1000 } });
    expect(screen.getByText("Downloading update… 67%")).toBeTruthy();
    updater.send({ event: "Finished" });
    expect(screen.getByText("Installing update…")).toBeTruthy();
    expect(screen.getByText("Version 4.8.0")).toBeTruthy();

    updater.settle();
    await flush();
    expect(updater.restarted).toBe(1);
  });

  it("keeps 0 % when the length is unknown", async () => {
    const updater = makeUpdater();
    render(<UpdateToast updater={updater} />);
    await flush(5000);
    fireEvent.click(screen.getByText("Install"));
    await flush();
    updater.send({ event: "Started", data: {} });
    updater.send({ event: "Progress", data: { chunkLength: 5000 } });
    expect(screen.getByText("Downloading update… 0%")).toBeTruthy();
    updater.send({ event: "Finished" });
    expect(screen.getByText("Installing update…")).toBeTruthy();
  });

  it.each([
    ["an error", new Error("signature mismatch"), "signature mismatch"],
    ["a plain text", "download failed: 404", "download failed: 404"],
    ["an empty text", "", "Unknown error — see console"],
  ])("shows the failure of an install with %s and only the close button", async (_name, error, shown) => {
    const updater = makeUpdater();
    render(<UpdateToast updater={updater} />);
    await flush(5000);
    fireEvent.click(screen.getByText("Install"));
    await flush();
    updater.settle(error);
    await flush();
    expect(screen.getByText("Update failed")).toBeTruthy();
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText("Install")).toBeNull();
    expect(screen.queryByText("Not now")).toBeNull();
    expect(updater.restarted).toBe(0);
    fireEvent.click(screen.getByLabelText("Dismiss update notification"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stays hidden after \"Not now\"", async () => {
    render(<UpdateToast updater={makeUpdater()} />);
    await flush(5000);
    fireEvent.click(screen.getByText("Not now"));
    expect(screen.queryByRole("alert")).toBeNull();
    await flush(60_000);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
