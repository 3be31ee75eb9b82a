// Forwards interface log lines into the back end's log file.

import { invoke } from "../lib/bridge";

const LOCATION = "webview";

function forward(level: 3 | 4 | 5, message: string): void {
  // Logging must never hold up or break the caller.
  try {
    invoke("plugin:log|log", { level, message, location: LOCATION }).catch(() => {});
  } catch {
    // No bridge (plain browser): the console copy below is all there is.
  }
}

export const uiLog = {
  info(message: string): void {
    console.info(message);
    forward(3, message);
  },
  warn(message: string): void {
    console.warn(message);
    forward(4, message);
  },
  error(message: string): void {
    console.error(message);
    forward(5, message);
  },
};
