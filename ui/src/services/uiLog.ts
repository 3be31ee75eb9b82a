// Forwards interface log lines into the back end's log file.

import type { LogLevel } from "../lib/types";
import { writeLog } from "./commands";

const LOCATION = "webview";

function forward(level: LogLevel, message: string): void {
  // Logging must never hold up or break the caller.
  try {
    writeLog(level, message, LOCATION).catch(() => {});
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
