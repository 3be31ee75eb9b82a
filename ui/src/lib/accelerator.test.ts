import { describe, expect, it } from "vitest";
import { formatAccelerator, parseShortcutKey, type ShortcutKeyPress } from "./accelerator";

function press(code: string, mods: string = ""): ShortcutKeyPress {
  return {
    code,
    metaKey: mods.includes("meta"),
    ctrlKey: mods.includes("ctrl"),
    altKey: mods.includes("alt"),
    shiftKey: mods.includes("shift"),
  };
}

const HOLD = { kind: "invalid", message: "Hold Ctrl or Alt with the key." };
const BAD_KEY = { kind: "invalid", message: "Use a letter, number, Space or F-key." };

describe("parseShortcutKey", () => {
  it.each([
    ["Escape", "", { kind: "cancel" }],
    ["Escape", "ctrl shift", { kind: "cancel" }],
    ["ControlLeft", "ctrl", { kind: "incomplete" }],
    ["ShiftRight", "ctrl shift", { kind: "incomplete" }],
    ["MetaLeft", "meta", { kind: "incomplete" }],
    ["OSLeft", "", { kind: "incomplete" }],
    ["OSRight", "ctrl", { kind: "incomplete" }],
    ["CapsLock", "", { kind: "incomplete" }],
    ["KeyK", "ctrl shift", { kind: "shortcut", accelerator: "Ctrl+Shift+K" }],
    ["KeyM", "alt", { kind: "shortcut", accelerator: "Alt+M" }],
    ["KeyM", "shift", { kind: "shortcut", accelerator: "Shift+M" }],
    ["Space", "meta", { kind: "shortcut", accelerator: "Super+Space" }],
    ["Digit5", "meta ctrl alt shift", { kind: "shortcut", accelerator: "Super+Ctrl+Alt+Shift+5" }],
    ["F8", "", { kind: "shortcut", accelerator: "F8" }],
    ["F24", "alt", { kind: "shortcut", accelerator: "Alt+F24" }],
    ["Space", "", HOLD],
    ["KeyM", "", HOLD],
    ["Digit0", "", HOLD],
    ["Minus", "ctrl", BAD_KEY],
    ["Numpad5", "ctrl", BAD_KEY],
    ["F25", "ctrl", BAD_KEY],
    ["F0", "", BAD_KEY],
    ["Keya", "ctrl", BAD_KEY],
    ["KeyMM", "ctrl", BAD_KEY],
    ["Enter", "", BAD_KEY],
  ])("%s with [%s]", (code, mods, expected) => {
    expect(parseShortcutKey(press(code, mods))).toEqual(expected);
  });

  it("reads the physical key, not the typed character", () => {
    // A layout that types "," on the key a US layout labels M still gives M.
    const event = { ...press("KeyM", "alt"), key: "," };
    expect(parseShortcutKey(event)).toEqual({ kind: "shortcut", accelerator: "Alt+M" });
  });

  it("uses the macOS names and hint on macOS", () => {
    expect(parseShortcutKey(press("KeyK", "meta"), true)).toEqual({ kind: "shortcut", accelerator: "Cmd+K" });
    expect(parseShortcutKey(press("KeyK"), true)).toEqual({
      kind: "invalid",
      message: "Hold ⌘, ⌃ or ⌥ with the key.",
    });
  });

  it("waits through growing modifier presses to the full combination", () => {
    const steps = [press("ControlLeft", "ctrl"), press("ShiftLeft", "ctrl shift"), press("KeyK", "ctrl shift")];
    expect(steps.map((step) => parseShortcutKey(step).kind)).toEqual(["incomplete", "incomplete", "shortcut"]);
  });
});

describe("formatAccelerator", () => {
  it.each([
    ["CmdOrCtrl+Shift+k", "Ctrl+Shift+K"],
    ["Super+Space", "Win+Space"],
    ["alt+m", "Alt+M"],
    ["Alt+M", "Alt+M"],
    ["CommandOrControl+option+q", "Ctrl+Alt+Q"],
    ["control+cmd+command+f5", "Ctrl+Win+Win+F5"],
    ["Hyper+x", "Hyper+X"],
    ["constructor+x", "constructor+X"],
    ["Ctrl++M", "Ctrl+M"],
    ["", ""],
    ["+", ""],
    ["space", "SPACE"],
  ])("%j shows as %j", (accelerator, shown) => {
    expect(formatAccelerator(accelerator)).toBe(shown);
  });

  it.each([
    ["Super+Space", "Super+Space"],
    ["super+ctrl+k", "Super+Ctrl+K"],
    ["Cmd+Command+x", "Super+Super+X"],
  ])("%j shows as %j with the Linux name of the Super key", (accelerator, shown) => {
    expect(formatAccelerator(accelerator, false, "Super")).toBe(shown);
  });

  it.each([
    ["CmdOrCtrl+Shift+k", "⌘⇧K"],
    ["Alt+M", "⌥M"],
    ["control+Space", "⌃Space"],
    ["Super+Space", "⌘Space"],
  ])("%j shows as %j on macOS", (accelerator, shown) => {
    expect(formatAccelerator(accelerator, true, "Super")).toBe(shown);
  });
});
