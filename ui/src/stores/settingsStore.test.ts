import { beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_KEYBINDS, DEFAULT_SETTINGS, SETTINGS_KEYS } from "../lib/types";
import { deferred, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { useSettingsStore } from "./settingsStore";

let bridge: FakeBridge;
const initial = useSettingsStore.getState();

beforeEach(() => {
  bridge = installFakeBridge();
  useSettingsStore.setState(initial, true);
});

describe("settingsStore", () => {
  it("reads the defaults before the first answer and while loading", async () => {
    const answer = deferred<unknown>();
    bridge.on("get_settings", () => answer.promise);
    const loading = useSettingsStore.getState().loadSettings();
    expect(useSettingsStore.getState()).toMatchObject({ allowSounds: true, showRecordButton: false, isLoading: true });
    answer.resolve({ ...DEFAULT_SETTINGS, allowSounds: false });
    await loading;
    expect(useSettingsStore.getState()).toMatchObject({ allowSounds: false, isLoading: false, error: null });
  });

  it("keeps the defaults and records the error when the load fails", async () => {
    bridge.fail("get_settings", "Failed to read settings");
    await useSettingsStore.getState().loadSettings();
    const state = useSettingsStore.getState();
    expect(state).toMatchObject({ ...DEFAULT_SETTINGS, isLoading: false, error: "Failed to read settings" });
  });

  it("sends all thirteen keys and merges only the change after the write", async () => {
    const written = deferred<null>();
    bridge.on("set_settings", () => written.promise);
    const update = useSettingsStore.getState().updateSettings({ allowSounds: false });
    const [args] = bridge.callsOf("set_settings");
    expect(Object.keys(args.settings as object)).toEqual([...SETTINGS_KEYS]);
    expect(args.settings).toEqual({ ...DEFAULT_SETTINGS, allowSounds: false });
    expect(useSettingsStore.getState().allowSounds).toBe(true);
    written.resolve(null);
    await update;
    expect(useSettingsStore.getState().allowSounds).toBe(false);
  });

  it("keeps the field and records the error when the write fails", async () => {
    bridge.fail("set_settings", "disk full");
    await expect(useSettingsStore.getState().updateSettings({ showRecordButton: true })).resolves.toBeUndefined();
    expect(useSettingsStore.getState()).toMatchObject({ showRecordButton: false, error: "disk full" });
  });

  it("loads the keybinds and records a failure", async () => {
    bridge.on("get_keybinds", { quit: "CmdOrCtrl+Q", reset: "CmdOrCtrl+R", micRecord: "Ctrl+Shift+K" });
    await useSettingsStore.getState().loadKeybinds();
    expect(useSettingsStore.getState().keybinds.micRecord).toBe("Ctrl+Shift+K");
    bridge.fail("get_keybinds", "unreadable");
    await useSettingsStore.getState().loadKeybinds();
    expect(useSettingsStore.getState()).toMatchObject({ error: "unreadable", keybinds: { micRecord: "Ctrl+Shift+K" } });
  });

  it("updates one keybind, and rejects without touching the store when the back end refuses", async () => {
    await useSettingsStore.getState().updateKeybind("micRecord", "Alt+K");
    expect(bridge.callsOf("set_keybind")).toEqual([{ name: "micRecord", accelerator: "Alt+K" }]);
    expect(useSettingsStore.getState().keybinds).toEqual({ ...DEFAULT_KEYBINDS, micRecord: "Alt+K" });
    bridge.fail("set_keybind", "Invalid accelerator");
    await expect(useSettingsStore.getState().updateKeybind("micRecord", "???")).rejects.toBe("Invalid accelerator");
    expect(useSettingsStore.getState().keybinds.micRecord).toBe("Alt+K");
  });
});
