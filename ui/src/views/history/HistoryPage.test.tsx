import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TranscriptionRecord } from "../../lib/types";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { HistoryPage } from "./HistoryPage";

/** An in-memory back end with the history commands, behind the page's bridge. */
class FakeHistory {
  records: TranscriptionRecord[] = [];
  readonly bridge = installFakeBridge({ strict: true });
  /** When set, delete_transcription waits for this promise before answering. */
  deleteGate: Promise<void> | null = null;
  deleteError: string | null = null;

  constructor() {
    this.bridge
      .on("get_transcriptions", (args) => {
        const query = (args.query as string | null)?.toLowerCase();
        const found = this.records.filter((record) => !query || record.text.toLowerCase().includes(query));
        const offset = args.offset as number;
        return { total: found.length, transcriptions: found.slice(offset, offset + (args.limit as number)) };
      })
      .on("get_transcription_count", () => this.records.length)
      .on("get_transcription_stats", () => ({
        total_words: this.records.reduce((sum, record) => sum + record.text.split(/\s+/).length, 0),
        total_duration: this.records.reduce((sum, record) => sum + (record.audio_duration ?? 0), 0),
        total_count: this.records.length,
      }))
      .on("delete_transcription", async (args) => {
        if (this.deleteGate) await this.deleteGate;
        if (this.deleteError) throw this.deleteError;
        const before = this.records.length;
        this.records = this.records.filter((record) => record.id !== args.id);
        return this.records.length < before;
      })
      .fail("get_keybinds", "not loaded in this view")
      .fail("get_settings", "not loaded in this view");
  }

  add(count: number, make: (index: number) => Partial<TranscriptionRecord> = () => ({})) {
    for (let index = 0; index < count; index += 1) {
      this.records.unshift({
        id: `id-${this.records.length}`,
        text: `entry ${this.records.length}`,
        created_at: Date.now(),
        is_favorite: false,
        ...make(index),
      });
    }
  }

  commands(name: string) {
    return this.bridge.callsOf(name);
  }
}

let backend: FakeHistory;

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function renderPage() {
  render(<HistoryPage />);
  await settle();
}

const rows = () => screen.queryAllByTestId("history-entry");
const rowOf = (text: string) => rows().find((row) => row.textContent?.includes(text))!;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  backend = new FakeHistory();
});

afterEach(() => {
  vi.useRealTimers();
  removeFakeBridge();
});

describe("HistoryPage", () => {
  it("shows the first-dictation hint for an empty history, and the no-match text for a search", async () => {
    await renderPage();
    expect(screen.getByText("Try your first dictation")).toBeTruthy();
    expect(
      screen.getByText("Press Alt+M in any app to start dictating, and press it again to stop."),
    ).toBeTruthy();
    const exportButton = screen.getByRole("button", { name: /Export CSV/ });
    expect(exportButton).toHaveProperty("disabled", true);
    expect(exportButton.parentElement!.getAttribute("title")).toBe("No transcriptions to export yet");

    fireEvent.change(screen.getByPlaceholderText("Search transcriptions..."), { target: { value: "zzz" } });
    await settle();
    expect(screen.getByText("No transcriptions found")).toBeTruthy();
    expect(screen.getByText("Try a different search term")).toBeTruthy();
  });

  it("queries as the user types and marks the match in the text's own case", async () => {
    backend.add(1, () => ({ text: "Hello World again" }));
    backend.add(1, () => ({ text: "something else" }));
    await renderPage();
    expect(rows()).toHaveLength(2);
    expect(backend.commands("get_transcriptions")[0]).toEqual({
      limit: 100,
      offset: 0,
      query: null,
      sortBy: "created_at",
      sortOrder: "DESC",
      favorite: null,
    });

    fireEvent.change(screen.getByPlaceholderText("Search transcriptions..."), { target: { value: "WORLD " } });
    await settle();
    expect(backend.commands("get_transcriptions").at(-1)!.query).toBe("WORLD ");
    expect(rows()).toHaveLength(1);
    expect(rows()[0].querySelector("mark")!.textContent).toBe("World ");
    expect(rows()[0].querySelector("p")!.textContent).toBe("Hello World again");
    expect(rows()[0].querySelector("p")!.classList.contains("selectable")).toBe(true);
  });

  it("pages 101 entries as 100 and 1, and a new search starts again on the first page", async () => {
    backend.add(101);
    await renderPage();
    expect(rows()).toHaveLength(100);
    expect(screen.getByText("Page 1 of 2")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Previous/ })).toHaveProperty("disabled", true);

    fireEvent.click(screen.getByRole("button", { name: /Next/ }));
    await settle();
    expect(backend.commands("get_transcriptions").at(-1)!.offset).toBe(100);
    expect(rows()).toHaveLength(1);
    expect(screen.getByText("Page 2 of 2")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Next/ })).toHaveProperty("disabled", true);

    const loadsBefore = backend.commands("get_transcriptions").length;
    fireEvent.change(screen.getByPlaceholderText("Search transcriptions..."), { target: { value: "entry" } });
    await settle();
    const loads = backend.commands("get_transcriptions").slice(loadsBefore);
    expect(loads.map((args) => args.offset)).toEqual([0]);
    expect(screen.getByText("Page 1 of 2")).toBeTruthy();
  });

  it("disarms a delete after 4000 ms, and deletes on a second click within them", async () => {
    backend.add(2, (index) => ({ text: `text ${index}` }));
    await renderPage();
    expect(screen.getByText("Total Transcriptions").nextSibling!.textContent).toBe("2");

    fireEvent.click(within(rowOf("text 0")).getByLabelText("Delete transcription"));
    expect(within(rowOf("text 0")).getByLabelText("Confirm delete").textContent).toContain("Delete?");
    await settle(3999);
    expect(within(rowOf("text 0")).queryByLabelText("Confirm delete")).not.toBeNull();
    await settle(1);
    expect(within(rowOf("text 0")).queryByLabelText("Confirm delete")).toBeNull();
    expect(backend.commands("delete_transcription")).toEqual([]);

    fireEvent.click(within(rowOf("text 0")).getByLabelText("Delete transcription"));
    await settle(2000);
    fireEvent.click(within(rowOf("text 0")).getByLabelText("Confirm delete"));
    await settle();
    expect(backend.commands("delete_transcription")).toEqual([{ id: "id-0" }]);
    expect(rows().map((row) => row.querySelector("p")!.textContent)).toEqual(["text 1"]);
    expect(backend.bridge.emitted).toEqual([{ name: "transcription-deleted", payload: { id: "id-0" } }]);
    // The statistics and the count follow the deletion event; the list is not reloaded.
    expect(screen.getByText("Total Transcriptions").nextSibling!.textContent).toBe("1");
    expect(backend.commands("get_transcriptions")).toHaveLength(1);
  });

  it("arming another entry disarms the first and starts a new 4000 ms", async () => {
    backend.add(2, (index) => ({ text: `text ${index}` }));
    await renderPage();
    fireEvent.click(within(rowOf("text 0")).getByLabelText("Delete transcription"));
    await settle(3000);
    fireEvent.click(within(rowOf("text 1")).getByLabelText("Delete transcription"));
    expect(within(rowOf("text 0")).queryByLabelText("Confirm delete")).toBeNull();
    await settle(3000);
    expect(within(rowOf("text 1")).queryByLabelText("Confirm delete")).not.toBeNull();
    await settle(1000);
    expect(screen.queryByLabelText("Confirm delete")).toBeNull();
  });

  it("runs one deletion at a time and keeps an entry whose deletion fails", async () => {
    backend.add(2, (index) => ({ text: `text ${index}` }));
    await renderPage();
    let open!: () => void;
    backend.deleteGate = new Promise<void>((resolve) => (open = resolve));

    fireEvent.click(within(rowOf("text 0")).getByLabelText("Delete transcription"));
    fireEvent.click(within(rowOf("text 0")).getByLabelText("Confirm delete"));
    await settle();
    expect(within(rowOf("text 0")).getByLabelText("Delete transcription")).toHaveProperty("disabled", true);

    // Another entry cannot even be armed while the first deletion runs.
    fireEvent.click(within(rowOf("text 1")).getByLabelText("Delete transcription"));
    expect(screen.queryByLabelText("Confirm delete")).toBeNull();

    backend.deleteError = "Database not initialized";
    open();
    await settle();
    expect(backend.commands("delete_transcription")).toHaveLength(1);
    expect(rows()).toHaveLength(2);
    expect(console.error).toHaveBeenCalledWith("Failed to delete transcription:", "Database not initialized");
    expect(within(rowOf("text 0")).getByLabelText("Delete transcription")).toHaveProperty("disabled", false);
    expect(backend.bridge.emitted).toEqual([]);
  });

  it("shows the durations of an entry", async () => {
    backend.add(1, () => ({ text: "plain" }));
    backend.add(1, () => ({ text: "quick", transcription_duration: 0.25, audio_duration: 3.4 }));
    backend.add(1, () => ({ text: "slow", transcription_duration: 2, audio_duration: 0 }));
    await renderPage();
    const meta = (text: string) => rowOf(text).querySelector("div")!.firstElementChild!.textContent;
    expect(meta("quick")).toBe("Just now3s250ms");
    expect(meta("slow")).toBe("Just now2.0s");
    expect(meta("plain")).toBe("Just now");
  });

  it("reloads when a dictation elsewhere adds an entry", async () => {
    backend.add(1, () => ({ text: "old" }));
    await renderPage();
    backend.add(1, () => ({ text: "fresh words here" }));
    await act(async () => backend.bridge.deliver("transcription-added", { id: "new", text: "fresh words here" }));
    await settle();
    expect(rows()[0].querySelector("p")!.textContent).toBe("fresh words here");
    expect(screen.getByText("Total Transcriptions").nextSibling!.textContent).toBe("2");
    expect(screen.getByText("Total Words Spoken").nextSibling!.textContent).toBe("4");
    expect(screen.getByRole("button", { name: /Export CSV/ })).toHaveProperty("disabled", false);
  });
});
