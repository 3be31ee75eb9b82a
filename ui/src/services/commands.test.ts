import { describe, expect, it } from "vitest";

// The interface's own modules as text (tests and test doubles aside).
const sources = Object.entries(
  import.meta.glob<string>(["/src/**/*.{ts,tsx}", "!/src/**/*.test.{ts,tsx}", "!/src/test/**"], {
    query: "?raw",
    import: "default",
    eager: true,
  }),
);

describe("the command and event modules", () => {
  it("are the only places that invoke commands and name events", () => {
    expect(sources.length).toBeGreaterThan(20);
    const invoking = sources
      .filter(([path]) => path !== "/src/services/commands.ts" && path !== "/src/lib/bridge.ts")
      .filter(([, text]) => /\binvoke\s*[<(]|\bimport\s*\{[^}]*\binvoke\b[^}]*\}\s*from/.test(text))
      .map(([path]) => path);
    expect(invoking).toEqual([]);

    const naming = sources
      .filter(([path]) => path !== "/src/lib/events.ts")
      .filter(([, text]) => /["'`](tovi:\/\/[a-z-]+|paste-outcome|transcription-(added|deleted)|fn-key-event|whisper-stream-[a-z]+)["'`]/.test(text))
      .map(([path]) => path);
    expect(naming).toEqual([]);
  });
});
