// The paste step of a dictation: clipboard first, then the keystroke, with the outcome
// classified and broadcast so the main window can explain a paste that did not happen.

import { emit, errorText } from "../lib/bridge";
import { PASTE_OUTCOME_EVENT } from "../lib/events";
import type { PasteNoticeState, PasteOutcome } from "../lib/types";
import { simulatePaste, writeClipboardText } from "./commands";
import { uiLog } from "./uiLog";

export const DETAIL_LIMIT = 200;

export interface PasteEffects {
  copy(text: string): Promise<unknown>;
  paste(): Promise<unknown>;
  emit(name: string, payload: unknown): Promise<unknown>;
  log(line: string): void;
}

export const frameworkPasteEffects: PasteEffects = {
  copy: (text) => writeClipboardText(text),
  paste: () => simulatePaste(),
  emit: (name, payload) => emit(name, payload),
  log: (line) => uiLog.info(line),
};

function cut(text: string): string {
  return text.slice(0, DETAIL_LIMIT);
}

export function classifyPasteError(error: unknown): PasteOutcome {
  const text = errorText(error);
  if (text.includes("needs-accessibility")) return { kind: "copied", reason: "needs-accessibility" };
  if (text.includes("paste-blocked")) return { kind: "copied", reason: "paste-blocked" };
  return { kind: "copied", reason: "paste-failed", detail: cut(text) };
}

export function describePasteOutcome(outcome: PasteOutcome): string {
  switch (outcome.kind) {
    case "pasted":
      return "paste outcome: pasted";
    case "copied":
      return `paste outcome: copied-only reason=${outcome.reason}${"detail" in outcome ? ` (${outcome.detail})` : ""}`;
    case "not-copied":
      return `paste outcome: not-copied (${outcome.detail})`;
  }
}

/** Copies and pastes the text; answers what happened and never fails. */
export async function pasteText(text: string, effects: PasteEffects = frameworkPasteEffects): Promise<PasteOutcome> {
  let outcome: PasteOutcome;
  try {
    await effects.copy(text);
    try {
      await effects.paste();
      outcome = { kind: "pasted" };
    } catch (error) {
      outcome = classifyPasteError(error);
    }
  } catch (error) {
    outcome = { kind: "not-copied", detail: cut(errorText(error)) };
  }

  effects.log(`[Recording] ${describePasteOutcome(outcome)}`);
  try {
    await effects.emit(PASTE_OUTCOME_EVENT, outcome);
  } catch (error) {
    effects.log(`[Recording] failed to broadcast paste outcome: ${cut(errorText(error))}`);
  }
  return outcome;
}

/** The notice a window shows after an outcome, given the one it shows now. */
export function nextPasteNotice(current: PasteNoticeState, outcome: PasteOutcome): PasteNoticeState {
  if (outcome.kind === "pasted") return null;
  if (outcome.kind === "copied" && outcome.reason !== "paste-failed") return outcome.reason;
  return current;
}
