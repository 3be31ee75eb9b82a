import { useLayoutEffect, useRef, useState } from "react";
import { Download, Search } from "lucide-react";
import { Button } from "../../components/ui/Button";
import { Input } from "../../components/ui/Input";
import { cn } from "../../lib/cn";
import { exportTranscriptionsCsv, getTranscriptionCount } from "../../services/commands";
import { StatsCards } from "./StatsCards";
import { TranscriptionHistory } from "./TranscriptionHistory";
import { useRefreshOnHistoryEvents } from "./historyEvents";

/** The least height the list keeps for itself: room for a few entries. */
export const LIST_MIN_HEIGHT = 256;

/** Whether the list scrolls on its own below the page's header and search bar: while the
 *  space the layout gives the page leaves it at least `LIST_MIN_HEIGHT` there. In a shorter
 *  window the whole page scrolls as one, the list at its full height, so that there are
 *  never two scroll bars side by side. */
function useListScrollsAlone() {
  const page = useRef<HTMLDivElement>(null);
  const header = useRef<HTMLElement>(null);
  const searchBar = useRef<HTMLDivElement>(null);
  const [alone, setAlone] = useState(true);
  useLayoutEffect(() => {
    const space = page.current?.parentElement;
    const above = [header.current, searchBar.current];
    if (!space || above.some((part) => !part) || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const taken = above.reduce((sum, part) => sum + (part?.offsetHeight ?? 0), 0);
      setAlone(space.clientHeight - taken >= LIST_MIN_HEIGHT);
    };
    const observer = new ResizeObserver(measure);
    for (const part of [space, ...above]) if (part) observer.observe(part);
    measure();
    return () => observer.disconnect();
  }, []);
  return { page, header, searchBar, alone };
}

export function HistoryPage() {
  const [search, setSearch] = useState("");
  const [exporting, setExporting] = useState(false);
  const [count, setCount] = useState<number | null>(null);

  useRefreshOnHistoryEvents(() => {
    getTranscriptionCount()
      .then(setCount)
      .catch(() => setCount(0));
  });

  const exportCsv = async () => {
    if (!count) return;
    setExporting(true);
    try {
      const result = await exportTranscriptionsCsv();
      if (result.success) console.log(`Exported ${result.count} transcriptions`);
      else if (!result.cancelled) console.error("Export failed:", result.error);
    } catch (error) {
      console.error("Export error:", error);
    } finally {
      setExporting(false);
    }
  };

  const tooltip = count === 0 ? "No transcriptions to export yet" : undefined;
  const { page, header, searchBar, alone } = useListScrollsAlone();

  return (
    <div ref={page} className={cn("flex flex-col", alone ? "h-full" : "min-h-full")}>
      <header ref={header} className="border-b border-border bg-card p-4">
        <div className="flex items-start justify-between gap-4">
          <div>
            <h1 className="text-xl font-semibold text-foreground">History</h1>
            <p className="text-sm text-foreground-muted">Your recent transcriptions</p>
          </div>
          {/* A disabled button takes no pointer events, so the tooltip sits on its wrapper. */}
          <span title={tooltip}>
            <Button
              variant="outline"
              size="sm"
              onClick={() => void exportCsv()}
              disabled={exporting || !count}
              title={tooltip}
            >
              <Download className="mr-2 size-4" aria-hidden="true" />
              {exporting ? "Exporting..." : "Export CSV"}
            </Button>
          </span>
        </div>
        <div className="mt-4">
          <StatsCards />
        </div>
      </header>
      <div ref={searchBar} className="border-b border-border bg-card px-4 py-3">
        <div className="relative">
          <Search
            className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-foreground-muted"
            aria-hidden="true"
          />
          <Input
            type="text"
            placeholder="Search transcriptions..."
            aria-label="Search transcriptions"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            className="pl-9"
          />
        </div>
      </div>
      <TranscriptionHistory search={search} scrolls={alone} />
    </div>
  );
}
