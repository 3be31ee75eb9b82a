import { describe, expect, it } from "vitest";
import { formatDateTime, formatDuration, formatRelativeTime, highlightMatch } from "./format";

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

describe("formatRelativeTime", () => {
  const now = Date.UTC(2026, 2, 15, 12, 0, 0);
  it.each([
    [59 * SECOND, "Just now"],
    [60 * SECOND, "1m ago"],
    [59 * MINUTE + 59 * SECOND, "59m ago"],
    [HOUR, "1h ago"],
    [DAY - 1, "23h ago"],
    [DAY, "1d ago"],
    [7 * DAY, "7d ago"],
    [8 * DAY - 1, "7d ago"],
    [-5 * MINUTE, "Just now"],
  ])("%d ms ago reads %s", (ago, expected) => {
    expect(formatRelativeTime(now - ago, now)).toBe(expected);
  });

  it("gives the dated text from 8 days on", () => {
    const then = now - 8 * DAY;
    expect(formatRelativeTime(then, now)).toBe(formatDateTime(then));
  });
});

describe("formatDateTime", () => {
  it("writes the short month, day, year, hour and two-digit minute", () => {
    const value = new Date(2026, 2, 5, 16, 7).getTime();
    expect(formatDateTime(value)).toBe("Mar 5, 2026, 4:07 PM");
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0s"],
    [59.9, "59s"],
    [60, "1m 0s"],
    [3599, "59m 59s"],
    [3600, "1h 0m"],
    [7325, "2h 2m"],
  ])("%d seconds read %s", (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe("highlightMatch", () => {
  it.each([
    ["Hello World", "", null],
    ["Hello World", "xyz", null],
    ["Hello World", "WORLD", { before: "Hello ", match: "World", after: "" }],
    ["say hello, hello", "Hello", { before: "say ", match: "hello", after: ", hello" }],
    ["abc", "abc", { before: "", match: "abc", after: "" }],
    // "İ" lower-cases to two characters: the match must still be the text's own "trip".
    ["İstanbul trip notes", "trip", { before: "İstanbul ", match: "trip", after: " notes" }],
    ["İİ Trip", "TRIP", { before: "İİ ", match: "Trip", after: "" }],
    ["Straße STRASSE", "strasse", { before: "Straße ", match: "STRASSE", after: "" }],
  ])("%s / %s", (text, query, expected) => {
    expect(highlightMatch(text, query)).toEqual(expected);
  });
});
