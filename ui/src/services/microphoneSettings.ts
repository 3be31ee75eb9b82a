// Where the record button's "microphone access required" look sends the user.

import { openMicrophoneSettings, shellOpen } from "./commands";
import { platform } from "./platform";

const WINDOWS_MICROPHONE_PAGE = "ms-settings:privacy-microphone";

/** The settings word of the denied look's text button: "Open {word} Settings". */
export function microphoneSettingsWord(): string {
  switch (platform()) {
    case "macos":
      return "System";
    case "windows":
      return "Windows";
    default:
      // Linux desktops have no microphone privacy page; the sound settings hold the input.
      return "Sound";
  }
}

export function microphoneSettingsLabel(): string {
  return `Open ${microphoneSettingsWord()} Settings`;
}

export async function openMicrophonePrivacyPage(): Promise<void> {
  if (platform() === "windows") {
    await shellOpen(WINDOWS_MICROPHONE_PAGE);
    return;
  }
  await openMicrophoneSettings();
}
