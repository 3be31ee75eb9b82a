// The interface's side of the updater plugin: the version check with its
// request headers, the download with progress, and the restart. The prompt
// takes an `Updater`, so it can be driven without the framework.

import { transformCallback } from "../../lib/bridge";
import type { DownloadEvent, UpdateInfo } from "../../lib/types";
import * as commands from "../../services/commands";

export type { DownloadEvent, UpdateInfo } from "../../lib/types";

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
  version: commands.appVersion,
  platform: commands.osPlatform,
  async check(headers) {
    // Header names are case-blind; the plugin receives them in lower case.
    const lowered = headers
      ? Object.entries(headers).map(([name, value]): [string, string] => [name.toLowerCase(), value])
      : null;
    const update = await commands.checkForUpdate(lowered);
    return update ?? null;
  },
  async downloadAndInstall(update, onEvent) {
    const id = transformCallback((message: unknown) => onEvent(message as DownloadEvent));
    await commands.downloadAndInstallUpdate(update.rid, `${CHANNEL_PREFIX}${id}`);
  },
  async restart() {
    await commands.restartApp();
  },
};
