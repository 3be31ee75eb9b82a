import { Button } from "../components/ui/Button";
import type { PasteNoticeState } from "../lib/types";

export const PASTE_NOTICE_TEXT: Record<Exclude<PasteNoticeState, null>, string> = {
  "needs-accessibility":
    "Your text is copied — press ⌘V to paste it. Allow Accessibility and Tovi will paste for you.",
  "paste-blocked":
    "Your text is copied — press Ctrl+V to paste it. Tovi can't paste into apps running as administrator.",
};

interface PasteNoticeProps {
  notice: Exclude<PasteNoticeState, null>;
  onDismiss: () => void;
  onSetUp: () => void;
}

export function PasteNotice({ notice, onDismiss, onSetUp }: PasteNoticeProps) {
  return (
    <div
      role="status"
      className="flex items-center justify-between gap-4 border-b border-warning bg-warning/10 px-6 py-3 text-sm text-foreground"
    >
      <p>{PASTE_NOTICE_TEXT[notice]}</p>
      <div className="flex shrink-0 items-center gap-2">
        {notice === "needs-accessibility" && (
          <Button size="sm" onClick={onSetUp}>
            Set up
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    </div>
  );
}
