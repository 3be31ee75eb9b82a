import { useEffect, useRef, useState } from "react";
import { Button } from "../../components/ui/Button";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/ui/Card";
import { registerShortcuts } from "../../dictation/dictationKeys";
import { formatAccelerator, parseShortcutKey, SUPER_KEY_CODES } from "../../lib/accelerator";
import { cn } from "../../lib/cn";
import type { Keybinds } from "../../lib/types";
import { isMac, superKeyName } from "../../services/platform";
import { useSettingsStore } from "../../stores/settingsStore";
import { SettingsPageHeader } from "../../layouts/SettingsPageHeader";

export const CAPTURE_TIMEOUT_MS = 8000;

// The end of the last capture: its registration and save. Kept outside the page, which may
// be left and opened again while a save is still under way.
let lastCaptureSettled: Promise<void> = Promise.resolve();

export function KeyboardSettings() {
  const micRecord = useSettingsStore((state) => state.keybinds.micRecord);
  const [capturing, setCapturing] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const mac = isMac();
  const macRef = useRef(mac);
  macRef.current = mac;

  useEffect(() => {
    if (!capturing) return;

    const restore = (keybinds: Keybinds) => registerShortcuts(keybinds).catch(() => undefined);

    // The combination in force is known only once the last capture's save has answered:
    // until then the stored keybinds may still be those before it.
    const started = lastCaptureSettled.then(async () => {
      const previous: Keybinds = { ...useSettingsStore.getState().keybinds };
      // While the user presses the new combination, the old one must not start a dictation.
      await registerShortcuts({ ...previous, micRecord: "" }).catch(() => undefined);
      return previous;
    });
    let finished = false;

    const complete = async (accelerator: string | null) => {
      const previous = await started;
      if (accelerator === null) {
        await restore(previous);
        return;
      }
      const shown = formatAccelerator(accelerator, macRef.current, superKeyName());
      try {
        await registerShortcuts({ ...previous, micRecord: accelerator });
      } catch {
        await restore(previous);
        setMessage(`${shown} is already used by another app. Try a different combination.`);
        return;
      }
      try {
        await useSettingsStore.getState().updateKeybind("micRecord", accelerator);
        setMessage(`Recording shortcut set to ${shown}.`);
      } catch {
        await restore(previous);
        setMessage("Couldn't save the shortcut. Please try again.");
      }
    };

    const finish = (accelerator: string | null) => {
      if (finished) return;
      finished = true;
      setCapturing(false);
      lastCaptureSettled = complete(accelerator);
    };

    // The Super key is followed by its codes: WebKitGTK leaves metaKey false while it is held.
    const superHeld = new Set<string>();
    const onKeyUp = (event: KeyboardEvent) => {
      superHeld.delete(event.code);
    };
    // A key let go in another window sends no keyup here.
    const onBlur = () => superHeld.clear();

    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (SUPER_KEY_CODES.has(event.code)) superHeld.add(event.code);
      const press = {
        code: event.code,
        metaKey: event.metaKey || superHeld.size > 0,
        ctrlKey: event.ctrlKey,
        altKey: event.altKey,
        shiftKey: event.shiftKey,
      };
      const result = parseShortcutKey(press, macRef.current);
      switch (result.kind) {
        case "cancel":
          finish(null);
          break;
        case "incomplete":
          break;
        case "invalid":
          setMessage(result.message);
          break;
        case "shortcut":
          finish(result.accelerator);
          break;
      }
    };

    window.addEventListener("keydown", onKeyDown, { capture: true });
    window.addEventListener("keyup", onKeyUp, { capture: true });
    window.addEventListener("blur", onBlur);
    const timer = setTimeout(() => finish(null), CAPTURE_TIMEOUT_MS);
    return () => {
      window.removeEventListener("keydown", onKeyDown, { capture: true });
      window.removeEventListener("keyup", onKeyUp, { capture: true });
      window.removeEventListener("blur", onBlur);
      clearTimeout(timer);
      // Leaving the page mid-capture gives the old shortcut back.
      finish(null);
    };
  }, [capturing]);

  const onClick = () => {
    setMessage(null);
    setCapturing(true);
  };

  const example = mac ? "⌥M" : "Alt+M";
  const hint = `Click the shortcut, then press the new combination (for example ${example}). Press Escape to cancel.`;

  return (
    <div className="flex flex-col gap-6">
      <SettingsPageHeader title="Keyboard" description="Customize keyboard shortcuts" />

      <Card>
        <CardHeader>
          <CardTitle>Shortcuts</CardTitle>
        </CardHeader>
        <CardContent>
          <div className="flex flex-wrap items-center justify-between gap-4 py-3">
            <div>
              <p className="font-medium text-foreground">Record</p>
              <p className="text-sm text-foreground-muted">
                {mac ? "Start and stop recording. Works alongside the Fn key." : "Start and stop recording."}
              </p>
            </div>
            <Button
              variant="outline"
              onClick={onClick}
              className={cn("min-w-32 font-mono text-sm", capturing && "bg-primary/10")}
            >
              {capturing ? "Press keys..." : formatAccelerator(micRecord, mac, superKeyName())}
            </Button>
          </div>
        </CardContent>
      </Card>

      <p className="text-sm text-foreground-muted" aria-live="polite">
        {message ?? hint}
      </p>
    </div>
  );
}
