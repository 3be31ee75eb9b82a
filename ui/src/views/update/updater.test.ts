import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { frameworkUpdater, type DownloadEvent } from "./updater";

afterEach(() => {
  removeFakeBridge();
});

describe("frameworkUpdater", () => {
  it("sends the headers as lower-case name and value pairs", async () => {
    const { calls } = installFakeBridge().on("plugin:updater|check", null);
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
    const bridge = installFakeBridge().on("plugin:updater|download_and_install", (args) => {
      const id = Number(String(args.onEvent).replace("__CHANNEL__:", ""));
      bridge.runCallback(id, { event: "Started", data: { contentLength: 10 } });
      bridge.runCallback(id, { event: "Progress", data: { chunkLength: 10 } });
      bridge.runCallback(id, { event: "Finished" });
      return null;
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
    installFakeBridge().on("plugin:app|version", "4.7.74").on("plugin:os|platform", "linux");
    expect(await frameworkUpdater.version()).toBe("4.7.74");
    expect(await frameworkUpdater.platform()).toBe("linux");
  });
});
