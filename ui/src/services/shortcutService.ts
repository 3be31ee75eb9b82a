// The global dictation shortcut over the framework's global-shortcut plugin. Registering
// first unregisters everything, so the window that registered last owns the shortcut.

import { invoke, transformCallback } from "../lib/bridge";
import type { Keybinds, ShortcutEvent } from "../lib/types";

async function unregisterAll(): Promise<void> {
  try {
    await invoke("plugin:global-shortcut|unregister_all");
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
  await invoke("plugin:global-shortcut|register", { shortcuts: [accelerator], handler });
  console.info(`[Shortcuts] registered ${accelerator}`);
}

async function isRegistered(accelerator: string): Promise<boolean> {
  return invoke<boolean>("plugin:global-shortcut|is_registered", { shortcut: accelerator });
}

export const shortcutService = { registerAll, unregisterAll, isRegistered };
