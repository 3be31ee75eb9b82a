import { Mic } from "lucide-react";
import { formatAccelerator } from "../../lib/accelerator";
import { isMac, superKeyName } from "../../services/platform";
import { useSettingsStore } from "../../stores/settingsStore";

export function FirstDictationHint() {
  const micRecord = useSettingsStore((state) => state.keybinds.micRecord);
  const shortcut = formatAccelerator(micRecord, isMac(), superKeyName());
  return (
    <div className="flex flex-col items-center gap-3 px-8 text-center">
      <div className="flex size-12 items-center justify-center rounded-full bg-primary/10">
        <Mic className="size-6 text-primary" aria-hidden="true" />
      </div>
      <p className="font-medium text-foreground">Try your first dictation</p>
      <p className="text-sm text-foreground-muted">
        {`Press ${shortcut} in any app to start dictating, and press it again to stop.`}
      </p>
      <p className="text-sm text-foreground-muted">Your text is copied, ready to paste with Ctrl+V.</p>
    </div>
  );
}
