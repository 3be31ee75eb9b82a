import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_KEYBINDS } from "../../lib/types";
import { useSettingsStore } from "../../stores/settingsStore";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { KeyboardSettings } from "./KeyboardSettings";

const HINT = "Click the shortcut, then press the new combination (for example Alt+M). Press Escape to cancel.";

let bridge: FakeBridge;
/** The dictation shortcut asked for by each registration, "" for none. */
let registered: string[];
/** Accelerators whose registration fails, as when another application holds them. */
let taken: Set<string>;

beforeEach(() => {
  vi.useFakeTimers();
  registered = [];
  taken = new Set();
  // Every registration first unregisters all, then registers the shortcut when there is one.
  bridge = installFakeBridge({ strict: true })
    .on("set_keybind", null)
    .on("plugin:global-shortcut|unregister_all", () => {
      registered.push("");
      return null;
    })
    .on("plugin:global-shortcut|register", ({ shortcuts }) => {
      const [accelerator] = shortcuts as string[];
      registered[registered.length - 1] = accelerator;
      if (taken.has(accelerator)) throw "HotKey already registered";
      return null;
    });
  useSettingsStore.setState({ keybinds: { ...DEFAULT_KEYBINDS } });
});

afterEach(() => {
  vi.useRealTimers();
  removeFakeBridge();
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function press(code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) {
  const event = new KeyboardEvent("keydown", { code, bubbles: true, cancelable: true, ...mods });
  act(() => {
    document.body.dispatchEvent(event);
  });
  return event;
}

function release(code: string) {
  act(() => {
    document.body.dispatchEvent(new KeyboardEvent("keyup", { code, bubbles: true, cancelable: true }));
  });
}

async function startCapture() {
  render(<KeyboardSettings />);
  fireEvent.click(screen.getByRole("button", { name: "Alt+M" }));
  await settle();
  expect(screen.getByRole("button", { name: "Press keys..." })).toBeTruthy();
}

const message = () => screen.getByText((_, element) => element?.tagName === "P" && element.getAttribute("aria-live") === "polite");

const previous = DEFAULT_KEYBINDS.micRecord;
const released = "";

describe("KeyboardSettings", () => {
  it("captures, registers and saves a new combination", async () => {
    await startCapture();
    expect(registered).toEqual([released]);

    press("ControlLeft", { ctrlKey: true });
    press("ShiftLeft", { ctrlKey: true, shiftKey: true });
    await settle();
    expect(registered).toHaveLength(1);

    press("KeyK", { ctrlKey: true, shiftKey: true });
    await settle();
    expect(registered).toEqual([released, "Ctrl+Shift+K"]);
    expect(bridge.callsOf("set_keybind")).toEqual([{ name: "micRecord", accelerator: "Ctrl+Shift+K" }]);
    expect(message().textContent).toBe("Recording shortcut set to Ctrl+Shift+K.");
    expect(screen.getByRole("button", { name: "Ctrl+Shift+K" })).toBeTruthy();
    expect(useSettingsStore.getState().keybinds.micRecord).toBe("Ctrl+Shift+K");
  });

  it("captures Super combinations as WebKitGTK reports them, without metaKey", async () => {
    await startCapture();
    press("OSLeft");
    press("Space");
    await settle();
    expect(registered[1]).toBe("Super+Space");
    expect(message().textContent).toBe("Recording shortcut set to Super+Space.");
    expect(screen.getByRole("button", { name: "Super+Space" })).toBeTruthy();
    release("OSLeft");

    fireEvent.click(screen.getByRole("button", { name: "Super+Space" }));
    await settle();
    press("ControlLeft", { ctrlKey: true });
    press("OSRight", { ctrlKey: true });
    press("KeyK", { ctrlKey: true });
    await settle();
    expect(bridge.callsOf("set_keybind").map((call) => call.accelerator)).toEqual(["Super+Space", "Super+Ctrl+K"]);
    expect(message().textContent).toBe("Recording shortcut set to Super+Ctrl+K.");
  });

  it("forgets a Super key that was let go or whose release went to another window", async () => {
    await startCapture();
    press("OSLeft");
    release("OSLeft");
    press("KeyK");
    expect(message().textContent).toBe("Hold Ctrl or Alt with the key.");
    press("OSLeft");
    act(() => {
      window.dispatchEvent(new Event("blur"));
    });
    press("Space");
    expect(message().textContent).toBe("Hold Ctrl or Alt with the key.");
    press("KeyK", { altKey: true });
    await settle();
    expect(bridge.callsOf("set_keybind")).toEqual([{ name: "micRecord", accelerator: "Alt+K" }]);
  });

  it("keeps key presses from every other handler while capturing", async () => {
    const other = vi.fn();
    window.addEventListener("keydown", other);
    await startCapture();
    const event = press("KeyX");
    expect(event.defaultPrevented).toBe(true);
    expect(other).not.toHaveBeenCalled();
    window.removeEventListener("keydown", other);
  });

  it("shows refusals, keeps capturing, and gives the old shortcut back after 8000 ms", async () => {
    await startCapture();
    press("KeyM");
    expect(message().textContent).toBe("Hold Ctrl or Alt with the key.");
    press("Minus", { ctrlKey: true });
    expect(message().textContent).toBe("Use a letter, number, Space or F-key.");
    await settle(7999);
    expect(screen.getByRole("button", { name: "Press keys..." })).toBeTruthy();
    await settle(1);
    expect(screen.getByRole("button", { name: "Alt+M" })).toBeTruthy();
    expect(registered).toEqual([released, previous]);
    expect(message().textContent).toBe("Use a letter, number, Space or F-key.");
    expect(bridge.callsOf("set_keybind")).toEqual([]);
  });

  it("cancels on Escape, even with modifiers held", async () => {
    await startCapture();
    press("Escape", { ctrlKey: true, shiftKey: true });
    await settle();
    expect(registered).toEqual([released, previous]);
    expect(message().textContent).toBe(HINT);
    // The time-out of the finished capture does nothing more.
    await settle(10_000);
    expect(registered).toHaveLength(2);
  });

  it("keeps the old shortcut when the new one is taken", async () => {
    taken.add("Alt+Shift+F8");
    await startCapture();
    press("F8", { altKey: true, shiftKey: true });
    await settle();
    expect(registered).toEqual([released, "Alt+Shift+F8", previous]);
    expect(message().textContent).toBe("Alt+Shift+F8 is already used by another app. Try a different combination.");
    expect(bridge.callsOf("set_keybind")).toEqual([]);
    expect(useSettingsStore.getState().keybinds.micRecord).toBe("Alt+M");
  });

  it("keeps the old shortcut when saving fails", async () => {
    bridge.fail("set_keybind", "disk full");
    await startCapture();
    press("F8");
    await settle();
    expect(registered).toEqual([released, "F8", previous]);
    expect(message().textContent).toBe("Couldn't save the shortcut. Please try again.");
    expect(screen.getByRole("button", { name: "Alt+M" })).toBeTruthy();
  });

  it.each([
    ["succeeds", "Ctrl+Alt+H"],
    ["fails", "Alt+M"],
  ])("a capture begun during a slow save starts from what that save leaves (save %s)", async (outcome, kept) => {
    let answerSave = () => {};
    bridge.on("set_keybind", () =>
      new Promise((resolve, reject) => {
        answerSave = () => (outcome === "succeeds" ? resolve(null) : reject("disk full"));
      }),
    );
    await startCapture();
    press("KeyH", { ctrlKey: true, altKey: true });
    await settle();
    expect(registered).toEqual([released, "Ctrl+Alt+H"]);

    // Clicked again and cancelled before set_keybind has answered.
    fireEvent.click(screen.getByRole("button", { name: "Alt+M" }));
    await settle();
    press("Escape");
    await settle();
    answerSave();
    await settle();

    expect(registered.slice(-2)).toEqual([released, kept]);
    expect(useSettingsStore.getState().keybinds.micRecord).toBe(kept);
    expect(screen.getByRole("button", { name: kept })).toBeTruthy();
  });

  it("gives the old shortcut back when the page is left mid-capture", async () => {
    const view = render(<KeyboardSettings />);
    fireEvent.click(screen.getByRole("button", { name: "Alt+M" }));
    await settle();
    view.unmount();
    await settle();
    expect(registered).toEqual([released, previous]);
    press("KeyK", { ctrlKey: true });
    await settle(10_000);
    expect(registered).toHaveLength(2);
  });

  it("shows a stored lower-case accelerator in capitals", () => {
    useSettingsStore.setState({ keybinds: { ...DEFAULT_KEYBINDS, micRecord: "alt+m" } });
    render(<KeyboardSettings />);
    expect(screen.getByRole("button", { name: "Alt+M" })).toBeTruthy();
    expect(message().textContent).toBe(HINT);
  });
});
