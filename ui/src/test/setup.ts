import { afterEach, vi } from "vitest";
import { cleanup } from "@testing-library/react";

// jsdom has no media playback: a sound "plays" and ends at once.
if (typeof window !== "undefined") {
  Object.defineProperty(window.HTMLMediaElement.prototype, "play", {
    configurable: true,
    writable: true,
    value: vi.fn(function (this: HTMLMediaElement) {
      queueMicrotask(() => this.dispatchEvent(new Event("ended")));
      return Promise.resolve();
    }),
  });
}

afterEach(() => {
  cleanup();
});
