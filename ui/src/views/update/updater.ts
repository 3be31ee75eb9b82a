// The interface's side of the updater plugin: the version check with its
// request headers, the download with progress, and the restart. The prompt
// takes an `Updater`, so it can be driven without the framework.

import { invoke, transformCallback } from "../../lib/bridge";

/** What the check answers about a newer version. */
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  /** Handle of the update inside the plugin, passed back to install it. */
  rid?: number;
  [key: string]: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export interface Updater {
  /** The application version as the framework reports it. */
  version(): Promise<string>;
  /** The operating system's platform name ("linux", "windows", "macos"). */
  platform(): Promise<string>;
  check(headers: Record<string, string> | null): Promise<UpdateInfo | null>;
  downloadAndInstall(update: UpdateInfo, onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

export async function updateCheckHeaders(updater: Updater): Promise<Record<string, string>> {
  const version = await updater.version();
  const platform = await updater.platform();
  return { "X-Tovi-Version": version, "X-Tovi-Platform": platform };
}

// The plugin reads a progress channel as "__CHANNEL__:<callback id>"; each
// message is one DownloadEvent.
const CHANNEL_PREFIX = "__CHANNEL__:";

export const frameworkUpdater: Updater = {
  version: () => invoke<string>("plugin:app|version"),
  platform: () => invoke<string>("plugin:os|platform"),
  async check(headers) {
    const args: Record<string, unknown> = {};
    // Header names are case-blind; the plugin receives them in lower case.
    if (headers) args.headers = Object.entries(headers).map(([name, value]) => [name.toLowerCase(), value]);
    const update = await invoke<UpdateInfo | null>("plugin:updater|check", args);
    return update ?? null;
  },
  async downloadAndInstall(update, onEvent) {
    const id = transformCallback((message: unknown) => onEvent(message as DownloadEvent));
    await invoke("plugin:updater|download_and_install", {
      onEvent: `${CHANNEL_PREFIX}${id}`,
      rid: update.rid,
    });
  },
  async restart() {
    await invoke("plugin:process|restart");
  },
};
