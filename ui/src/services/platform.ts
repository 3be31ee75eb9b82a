// The operating-system platform as the framework reports it, read once at start so that
// views can ask synchronously.

import { osPlatform } from "./commands";

let platformName: string | null = null;

export async function loadPlatform(): Promise<string | null> {
  try {
    platformName = await osPlatform();
  } catch (error) {
    console.warn("Couldn't read the platform:", error);
  }
  return platformName;
}

export function platform(): string | null {
  return platformName;
}

export function isMac(): boolean {
  return platformName === "macos";
}

/** What the desktop calls the Super key: "Win" on Windows; Linux desktops say "Super". */
export function superKeyName(): string {
  return platformName === "windows" ? "Win" : "Super";
}

/** For tests. */
export function setPlatformForTests(name: string | null): void {
  platformName = name;
}
