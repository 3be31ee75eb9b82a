import { beforeEach, describe, expect, it } from "vitest";
import {
  applyTheme,
  availableThemes,
  darkTheme,
  lightTheme,
  resolveTheme,
  shiftColor,
  themeProperties,
  vampireTheme,
} from "./themes";

describe("shiftColor", () => {
  it.each([
    ["#f0f0f0", 20, "#ffffff"],
    ["#0a0a0a", -20, "#000000"],
    ["#6366f1", -20, "#4f52dd"],
    ["#818cf8", 20, "#95a0ff"],
    ["#ff5555", 20, "#ff6969"],
    ["#bd93f9", 20, "#d1a7ff"],
    ["#000000", 5, "#050505"],
    ["#10ff00", -20, "#00eb00"],
  ])("%s shifted by %i is %s", (color, amount, expected) => {
    expect(shiftColor(color, amount)).toBe(expected);
  });
});

const PROPERTY_ORDER = [
  "--color-background",
  "--color-background-secondary",
  "--color-background-tertiary",
  "--color-card",
  "--color-card-hover",
  "--color-foreground",
  "--color-foreground-secondary",
  "--color-foreground-muted",
  "--color-border",
  "--color-border-hover",
  "--color-primary",
  "--color-primary-hover",
  "--color-primary-foreground",
  "--color-accent",
  "--color-accent-hover",
  "--color-accent-foreground",
  "--accent-color",
  "--color-success",
  "--color-success-foreground",
  "--color-warning",
  "--color-warning-foreground",
  "--color-error",
  "--color-error-foreground",
  "--color-info",
  "--color-info-foreground",
  "--color-muted",
  "--color-muted-foreground",
  "--color-record-idle",
  "--color-record-preparing",
  "--color-record-recording",
  "--color-record-processing",
  "--color-record-icon",
  "--color-record-pulse",
  "--color-scrollbar-thumb",
  "--color-scrollbar-thumb-hover",
];

describe("applyTheme", () => {
  beforeEach(() => {
    document.documentElement.removeAttribute("style");
    document.documentElement.removeAttribute("data-theme");
    document.documentElement.className = "";
  });

  it("sets the thirty-five properties in order on the root element", () => {
    applyTheme(vampireTheme);
    const style = document.documentElement.style;
    const names = Array.from({ length: style.length }, (_, index) => style.item(index));
    expect(names).toEqual(PROPERTY_ORDER);
    expect(themeProperties(vampireTheme).map(([name]) => name)).toEqual(PROPERTY_ORDER);
  });

  it("marks dark themes and names the theme", () => {
    const root = document.documentElement;
    applyTheme(vampireTheme);
    expect(root.classList.contains("dark")).toBe(true);
    expect(root.getAttribute("data-theme")).toBe("vampire");
    expect(root.style.getPropertyValue("--color-primary-hover")).toBe("#ff6969");
    expect(root.style.getPropertyValue("--color-accent-hover")).toBe("#d1a7ff");
    expect(root.style.getPropertyValue("--color-scrollbar-thumb")).toBe("rgba(255, 255, 255, 0.2)");

    applyTheme(lightTheme);
    expect(root.classList.contains("dark")).toBe(false);
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(root.style.getPropertyValue("--color-card-hover")).toBe("#f9fafb");
    expect(root.style.getPropertyValue("--color-primary-hover")).toBe("#4f52dd");
    expect(root.style.getPropertyValue("--color-record-pulse")).toBe("rgba(34, 197, 94, 0.3)");

    applyTheme(darkTheme);
    expect(root.style.getPropertyValue("--color-card-hover")).toBe("#2d3748");
    expect(root.style.getPropertyValue("--color-border-hover")).toBe("#4b5563");
    expect(root.style.getPropertyValue("--color-primary-hover")).toBe("#95a0ff");
    expect(root.style.getPropertyValue("--color-foreground-secondary")).toBe("#f9fafb");
  });
});

describe("resolveTheme", () => {
  it.each([
    ["system", true, "dark"],
    ["system", false, "light"],
    ["vampire", false, "vampire"],
    ["dark", false, "dark"],
    ["sepia", true, "light"],
    ["", true, "light"],
  ])("%j with a dark desktop %s is %s", (mode, dark, id) => {
    expect(resolveTheme(mode, dark).id).toBe(id);
  });

  it("lists the themes in order", () => {
    expect(availableThemes.map((theme) => [theme.id, theme.name, theme.icon, theme.isDark])).toEqual([
      ["light", "Light", "sun", false],
      ["dark", "Dark", "moon", true],
      ["vampire", "Vampire", "droplet", true],
    ]);
  });
});
