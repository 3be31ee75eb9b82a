// Reading key presses into accelerator texts ("Ctrl+Shift+K") and turning
// stored accelerators into what the user sees.

/** The parts of a keyboard event that a shortcut is read from. */
export interface ShortcutKeyPress {
  /** Physical key code, e.g. "KeyM": the layout does not change it. */
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type ShortcutParseResult =
  | { kind: "cancel" }
  | { kind: "incomplete" }
  | { kind: "invalid"; message: string }
  | { kind: "shortcut"; accelerator: string };

export const INVALID_KEY_MESSAGE = "Use a letter, number, Space or F-key.";

/**
 * The Super (Windows, Command) key's codes. WebKitGTK names it "OSLeft"/"OSRight" and
 * leaves `metaKey` false while it is held, so a capture follows it by these codes.
 */
export const SUPER_KEY_CODES: ReadonlySet<string> = new Set(["MetaLeft", "MetaRight", "OSLeft", "OSRight"]);

const MODIFIER_CODES = new Set([
  ...SUPER_KEY_CODES,
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "ShiftLeft",
  "ShiftRight",
  "CapsLock",
  "Fn",
]);

const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;

function key_from_code(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (FUNCTION_KEY.test(code) || code === "Space") return code;
  return null;
}

export function parseShortcutKey(
  press: ShortcutKeyPress,
  isMac = false,
): ShortcutParseResult {
  if (press.code === "Escape") return { kind: "cancel" };
  if (MODIFIER_CODES.has(press.code)) return { kind: "incomplete" };

  const key = key_from_code(press.code);
  if (key === null) return { kind: "invalid", message: INVALID_KEY_MESSAGE };

  const modifiers: string[] = [];
  if (press.metaKey) modifiers.push(isMac ? "Cmd" : "Super");
  if (press.ctrlKey) modifiers.push("Ctrl");
  if (press.altKey) modifiers.push("Alt");
  if (press.shiftKey) modifiers.push("Shift");

  // F-keys are rarely typed in text, so they may stand alone; anything else
  // alone would fire while the user writes.
  if (modifiers.length === 0 && !FUNCTION_KEY.test(key)) {
    const keys = isMac ? "⌘, ⌃ or ⌥" : "Ctrl or Alt";
    return { kind: "invalid", message: `Hold ${keys} with the key.` };
  }
  return { kind: "shortcut", accelerator: [...modifiers, key].join("+") };
}

const PC_MODIFIER_NAMES: Record<string, string> = {
  cmdorctrl: "Ctrl",
  commandorcontrol: "Ctrl",
  ctrl: "Ctrl",
  control: "Ctrl",
  alt: "Alt",
  option: "Alt",
  shift: "Shift",
};

const SUPER_NAMES = new Set(["super", "cmd", "command"]);

const MAC_MODIFIER_SYMBOLS: Record<string, string> = {
  cmd: "⌘",
  command: "⌘",
  cmdorctrl: "⌘",
  commandorcontrol: "⌘",
  super: "⌘",
  ctrl: "⌃",
  control: "⌃",
  alt: "⌥",
  option: "⌥",
  shift: "⇧",
};

/** `superName` is what the platform calls the Super key ("Win" on Windows). */
export function formatAccelerator(accelerator: string, isMac = false, superName = "Win"): string {
  const parts = accelerator.split("+").filter((part) => part.length > 0);
  if (parts.length === 0) return "";
  const last = parts[parts.length - 1];
  const key = last === "Space" ? "Space" : last.toUpperCase();
  const table = isMac ? MAC_MODIFIER_SYMBOLS : PC_MODIFIER_NAMES;
  const modifiers = parts.slice(0, -1).map((part) => {
    const name = part.toLowerCase();
    if (!isMac && SUPER_NAMES.has(name)) return superName;
    return Object.hasOwn(table, name) ? table[name] : part;
  });
  return [...modifiers, key].join(isMac ? "" : "+");
}
