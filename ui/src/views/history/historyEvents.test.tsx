import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { useRefreshOnHistoryEvents } from "./historyEvents";

afterEach(() => {
  removeFakeBridge();
});

describe("useRefreshOnHistoryEvents", () => {
  it("removes listeners whose registration finishes after the view is gone", async () => {
    const bridge = installFakeBridge();
    const finishRegistrations = bridge.holdListens();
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
      finishRegistrations();
    });
    expect(bridge.listenerCount("transcription-added")).toBe(0);
    expect(bridge.listenerCount("transcription-deleted")).toBe(0);
  });
});
