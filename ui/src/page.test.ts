import { describe, expect, it } from "vitest";
import page from "../index.html?raw";

const doc = new DOMParser().parseFromString(page, "text/html");
const style = doc.querySelector("style")?.textContent ?? "";

describe("the page", () => {
  it("declares language, character set, viewport and title", () => {
    expect(doc.documentElement.lang).toBe("en");
    expect(doc.querySelector("meta[charset]")?.getAttribute("charset")).toBe("UTF-8");
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute("content")).toBe(
      "width=device-width, initial-scale=1.0",
    );
    expect(doc.title).toBe("Tovi");
  });

  it("has one inline style with the nonce placeholder and no inline script", () => {
    const styles = doc.querySelectorAll("style");
    expect(styles).toHaveLength(1);
    expect(styles[0].getAttribute("nonce")).toBe("__TOVI_NONCE__");
    for (const script of doc.querySelectorAll("script")) {
      expect(script.getAttribute("src")).toBeTruthy();
      expect(script.getAttribute("type")).toBe("module");
    }
  });

  it("holds only the root element with the skeleton in its body", () => {
    expect([...doc.body.children].map((child) => child.id)).toEqual(["root"]);
    const count = (selector: string) => doc.querySelectorAll(`#root ${selector}`).length;
    expect(count(".sk-app > .sk-sidebar > .sk-navicon")).toBe(2);
    expect(count(".sk-main > .sk-header > .sk-header-top .sk-title")).toBe(1);
    expect(count(".sk-header-top .sk-subtitle")).toBe(1);
    expect(count(".sk-header-top > .sk-btn")).toBe(1);
    expect(count(".sk-header > .sk-stats > .sk-card")).toBe(3);
    expect(count(".sk-main > .sk-search > .sk-input")).toBe(1);
    expect(count(".sk-main > .sk-list > .sk-row")).toBe(4);
  });

  it("styles body but never html, and keeps small windows transparent without a skeleton", () => {
    expect(style).not.toMatch(/(^|[\s,}])html[\s,{.]/);
    const small = /@media \(max-width: 200px\), \(max-height: 200px\) \{([\s\S]*?)\n {6}\}/.exec(style)?.[1] ?? "";
    expect(small).toMatch(/body \{\s*background: transparent !important;/);
    expect(small).toMatch(/\.sk-app \{\s*display: none !important;/);
    expect(style).toContain("@media (prefers-color-scheme: dark)");
    expect(style).toMatch(/animation: sk-pulse 1\.4s ease-in-out infinite/);
  });
});
