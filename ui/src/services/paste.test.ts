import { describe, expect, it } from "vitest";
import type { PasteNoticeState, PasteOutcome } from "../lib/types";
import { nextPasteNotice, pasteText, type PasteEffects } from "./paste";

function effects(options: { copy?: unknown; paste?: unknown; emit?: unknown }) {
  const lines: string[] = [];
  const emitted: unknown[] = [];
  const fx: PasteEffects = {
    copy: async () => {
      if (options.copy !== undefined) throw options.copy;
    },
    paste: async () => {
      if (options.paste !== undefined) throw options.paste;
    },
    emit: async (name, payload) => {
      if (options.emit !== undefined) throw options.emit;
      emitted.push([name, payload]);
    },
    log: (line) => lines.push(line),
  };
  return { fx, lines, emitted };
}

const LONG = "x".repeat(250);

describe("pasteText", () => {
  it.each<[string, { copy?: unknown; paste?: unknown }, PasteOutcome, string]>([
    ["a paste that works", {}, { kind: "pasted" }, "[Recording] paste outcome: pasted"],
    [
      "a macOS accessibility refusal",
      { paste: "needs-accessibility" },
      { kind: "copied", reason: "needs-accessibility" },
      "[Recording] paste outcome: copied-only reason=needs-accessibility",
    ],
    [
      "an elevated target",
      { paste: "paste-blocked: target is elevated" },
      { kind: "copied", reason: "paste-blocked" },
      "[Recording] paste outcome: copied-only reason=paste-blocked",
    ],
    [
      "the program's own window in front",
      { paste: "paste-target-is-tovi" },
      { kind: "copied", reason: "paste-failed", detail: "paste-target-is-tovi" },
      "[Recording] paste outcome: copied-only reason=paste-failed (paste-target-is-tovi)",
    ],
    [
      "a long paste error",
      { paste: LONG },
      { kind: "copied", reason: "paste-failed", detail: "x".repeat(200) },
      `[Recording] paste outcome: copied-only reason=paste-failed (${"x".repeat(200)})`,
    ],
    [
      "a clipboard that refuses",
      { copy: new Error("clipboard busy") },
      { kind: "not-copied", detail: "Error: clipboard busy" },
      "[Recording] paste outcome: not-copied (Error: clipboard busy)",
    ],
  ])("classifies %s", async (_name, options, outcome, line) => {
    const { fx, lines, emitted } = effects(options);
    expect(await pasteText("hello", fx)).toEqual(outcome);
    expect(lines).toEqual([line]);
    expect(emitted).toEqual([["paste-outcome", outcome]]);
  });

  it("does not paste when the clipboard write failed", async () => {
    let pasted = false;
    const { fx } = effects({ copy: "no clipboard" });
    fx.paste = async () => {
      pasted = true;
    };
    await pasteText("hello", fx);
    expect(pasted).toBe(false);
  });

  it("logs a failed broadcast and still answers the outcome", async () => {
    const { fx, lines } = effects({ emit: "y".repeat(300) });
    expect(await pasteText("hello", fx)).toEqual({ kind: "pasted" });
    expect(lines[1]).toBe(`[Recording] failed to broadcast paste outcome: ${"y".repeat(200)}`);
  });
});

describe("nextPasteNotice", () => {
  const blocked: PasteOutcome = { kind: "copied", reason: "paste-blocked" };
  const accessibility: PasteOutcome = { kind: "copied", reason: "needs-accessibility" };
  const failed: PasteOutcome = { kind: "copied", reason: "paste-failed", detail: "x" };
  const notCopied: PasteOutcome = { kind: "not-copied", detail: "x" };
  it.each<[PasteNoticeState, PasteOutcome, PasteNoticeState]>([
    [null, blocked, "paste-blocked"],
    ["paste-blocked", failed, "paste-blocked"],
    ["paste-blocked", notCopied, "paste-blocked"],
    ["paste-blocked", { kind: "pasted" }, null],
    [null, accessibility, "needs-accessibility"],
    ["needs-accessibility", blocked, "paste-blocked"],
    [null, failed, null],
  ])("%s then %o gives %s", (current, outcome, expected) => {
    expect(nextPasteNotice(current, outcome)).toBe(expected);
  });
});
