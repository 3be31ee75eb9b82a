import { afterEach, describe, expect, it } from "vitest";
import { frameworkUpdater, type DownloadEvent } from "./updater";

interface Call {
  command: string;
  args: Record<string, unknown>;
}

function installBridge(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Call[] = [];
  const callbacks = new Map<number, (payload: unknown) => void>();
  window.__TOVI__ = {
    core: {
      async invoke(command, args = {}) {
        calls.push({ command, args });
        return answers[command]?.(args) ?? null;
      },
    },
    event: { listen: async () => () => {}, emit: async () => {} },
    transformCallback(callback) {
      const id = callbacks.size + 1;
      callbacks.set(id, callback);
      return id;
    },
  };
  return { calls, callbacks };
}

afterEach(() => {
  delete window.__TOVI__;
});

describe("frameworkUpdater", () => {
  it("sends the headers as lower-case name and value pairs", async () => {
    const { calls } = installBridge({ "plugin:updater|check": () => null });
    expect(await frameworkUpdater.check({ "X-Tovi-Version": "4.7.74", "X-Tovi-Platform": "linux" })).toBeNull();
    expect(await frameworkUpdater.check(null)).toBeNull();
    expect(calls).toEqual([
      {
        command: "plugin:updater|check",
        args: {
          headers: [
            ["x-tovi-version", "4.7.74"],
            ["x-tovi-platform", "linux"],
          ],
        },
      },
      { command: "plugin:updater|check", args: {} },
    ]);
  });

  it("hands the plugin a progress channel and the update's handle", async () => {
    const bridge = installBridge({
      "plugin:updater|download_and_install": (args) => {
        const id = Number(String(args.onEvent).replace("__CHANNEL__:", ""));
        const send = bridge.callbacks.get(id)!;
        send({ event: "Started", data: { contentLength: 10 } });
        send({ event: "Progress", data: { chunkLength: 10 } });
        send({ event: "Finished" });
        return null;
      },
    });
    const seen: DownloadEvent[] = [];
    await frameworkUpdater.downloadAndInstall({ version: "4.8.0", currentVersion: "4.7.74", rid: 3 }, (event) =>
      seen.push(event),
    );
    expect(bridge.calls[0].args.rid).toBe(3);
    expect(String(bridge.calls[0].args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);
    expect(seen.map((event) => event.event)).toEqual(["Started", "Progress", "Finished"]);
  });

  it("reads the version and platform from the framework", async () => {
    installBridge({ "plugin:app|version": () => "4.7.74", "plugin:os|platform": () => "linux" });
    expect(await frameworkUpdater.version()).toBe("4.7.74");
    expect(await frameworkUpdater.platform()).toBe("linux");
  });
});
