import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useRefreshOnHistoryEvents } from "./historyEvents";

type Handler = (event: { event: string; payload: unknown }) => void;

afterEach(() => {
  delete window.__TOVI__;
});

describe("useRefreshOnHistoryEvents", () => {
  it("removes listeners whose registration finishes after the view is gone", async () => {
    const live = new Set<Handler>();
    const pending: Array<() => void> = [];
    window.__TOVI__ = {
      core: { invoke: async () => null },
      event: {
        // Registration completes only when the test says so.
        listen: (_name, handler) =>
          new Promise((resolve) => {
            pending.push(() => {
              live.add(handler as Handler);
              resolve(() => live.delete(handler as Handler));
            });
          }),
        emit: async () => {},
      },
    };
    let loads = 0;
    function View() {
      useRefreshOnHistoryEvents(() => {
        loads += 1;
      });
      return null;
    }
    const view = render(<View />);
    expect(loads).toBe(1);
    view.unmount();
    await act(async () => {
      for (const finish of pending) finish();
    });
    expect(live.size).toBe(0);
  });
});
