// The global dictation shortcut over the framework's global-shortcut plugin. Registering
// first unregisters everything, so the window that registered last owns the shortcut.

import { transformCallback } from "../lib/bridge";
import { isShortcutRegistered, registerShortcut, unregisterAllShortcuts } from "./commands";
import type { Keybinds, ShortcutEvent } from "../lib/types";

async function unregisterAll(): Promise<void> {
  try {
    await unregisterAllShortcuts();
  } catch (error) {
    console.warn("[Shortcuts] Couldn't unregister the shortcuts:", error);
  }
}

async function registerAll(keybinds: Keybinds, onToggle: () => void): Promise<void> {
  await unregisterAll();
  const accelerator = keybinds.micRecord;
  if (!accelerator) return;
  const handler = transformCallback<ShortcutEvent>((event) => {
    if (event?.state === "Pressed") onToggle();
  });
  await registerShortcut(accelerator, handler);
  console.info(`[Shortcuts] registered ${accelerator}`);
}

async function isRegistered(accelerator: string): Promise<boolean> {
  return isShortcutRegistered(accelerator);
}

export const shortcutService = { registerAll, unregisterAll, isRegistered };
