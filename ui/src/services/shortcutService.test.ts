import { beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_KEYBINDS } from "../lib/types";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { shortcutService } from "./shortcutService";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});

describe("shortcutService", () => {
  it("unregisters everything first, then registers only the dictation shortcut", async () => {
    bridge.fail("plugin:global-shortcut|unregister_all", "nothing registered");
    const toggle = vi.fn();
    await shortcutService.registerAll({ ...DEFAULT_KEYBINDS, micRecord: "Ctrl+Shift+D" }, toggle);
    expect(bridge.commandNames()).toEqual(["plugin:global-shortcut|unregister_all", "plugin:global-shortcut|register"]);
    const [registration] = bridge.callsOf("plugin:global-shortcut|register");
    expect(registration.shortcuts).toEqual(["Ctrl+Shift+D"]);
    bridge.runCallback(registration.handler as number, { shortcut: "Ctrl+Shift+D", id: 1, state: "Pressed" });
    bridge.runCallback(registration.handler as number, { shortcut: "Ctrl+Shift+D", id: 1, state: "Released" });
    expect(toggle).toHaveBeenCalledTimes(1);
  });

  it("registers nothing for an empty shortcut and fails when the registration fails", async () => {
    await shortcutService.registerAll({ ...DEFAULT_KEYBINDS, micRecord: "" }, () => {});
    expect(bridge.callsOf("plugin:global-shortcut|register")).toEqual([]);
    bridge.fail("plugin:global-shortcut|register", "Alt+M is already taken");
    await expect(shortcutService.registerAll({ ...DEFAULT_KEYBINDS }, () => {})).rejects.toBe("Alt+M is already taken");
  });
});
