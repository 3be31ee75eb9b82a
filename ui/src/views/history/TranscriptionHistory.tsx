import { useCallback, useEffect, useRef, useState } from "react";
import { ChevronLeft, ChevronRight, Clock, Copy, Trash2, Zap } from "lucide-react";
import { emit } from "../../lib/bridge";
import { formatRelativeTime, highlightMatch } from "../../lib/format";
import type { TranscriptionRecord } from "../../lib/types";
import { deleteTranscription, getTranscriptions } from "../../services/commands";
import { Button } from "../../components/ui/Button";
import { cn } from "../../lib/cn";
import { FirstDictationHint } from "./FirstDictationHint";
import { TRANSCRIPTION_ADDED_EVENT, TRANSCRIPTION_DELETED_EVENT } from "../../lib/events";
import { useEvents } from "../../lib/useEvents";

export const PAGE_SIZE = 100;
export const DELETE_CONFIRM_MS = 4000;

export function formatTranscriptionDuration(seconds: number): string {
  return seconds < 1 ? `${Math.round(seconds * 1000)}ms` : `${seconds.toFixed(1)}s`;
}

function HighlightedText({ text, search }: { text: string; search: string }) {
  const parts = highlightMatch(text, search);
  if (!parts) return <>{text}</>;
  return (
    <>
      {parts.before}
      <mark className="rounded-sm bg-warning/30 text-foreground">{parts.match}</mark>
      {parts.after}
    </>
  );
}

interface EntryRowProps {
  entry: TranscriptionRecord;
  search: string;
  armed: boolean;
  deleting: boolean;
  onDelete: (id: string) => void;
}

function EntryRow({ entry, search, armed, deleting, onDelete }: EntryRowProps) {
  const copy = () => {
    navigator.clipboard.writeText(entry.text).catch((error: unknown) => {
      console.error("Failed to copy:", error);
    });
  };
  const audio = entry.audio_duration;
  const took = entry.transcription_duration;

  return (
    <li className="bg-card p-4 transition-colors hover:bg-card-hover" data-testid="history-entry">
      <p className="selectable text-sm whitespace-pre-wrap break-words text-foreground">
        <HighlightedText text={entry.text} search={search} />
      </p>
      <div className="mt-2 flex items-center justify-between gap-3">
        <div className="flex items-center gap-3 text-xs text-foreground-muted">
          <span>{formatRelativeTime(entry.created_at)}</span>
          {audio != null && audio !== 0 && (
            <span className="flex items-center gap-1">
              <Clock className="size-3" aria-hidden="true" />
              {`${Math.round(audio)}s`}
            </span>
          )}
          {took != null && took !== 0 && (
            <span className="flex items-center gap-1">
              <Zap className="size-3" aria-hidden="true" />
              {formatTranscriptionDuration(took)}
            </span>
          )}
        </div>
        <div className="flex items-center gap-1">
          <Button variant="ghost" size="icon" onClick={copy} aria-label="Copy transcription">
            <Copy className="size-4 text-primary" aria-hidden="true" />
          </Button>
          {armed ? (
            <Button
              variant="ghost"
              size="sm"
              className="text-error hover:text-error"
              onClick={() => onDelete(entry.id)}
              aria-label="Confirm delete"
            >
              <Trash2 className="mr-1 size-4" aria-hidden="true" />
              Delete?
            </Button>
          ) : (
            <Button
              variant="ghost"
              size="icon"
              className="text-foreground-muted hover:text-error"
              onClick={() => onDelete(entry.id)}
              disabled={deleting}
              aria-label="Delete transcription"
            >
              <Trash2 className="size-4" aria-hidden="true" />
            </Button>
          )}
        </div>
      </div>
    </li>
  );
}

/** `scrolls`: the entries scroll on their own above the pager; otherwise the list takes its
 *  full height and the page around it scrolls. */
export function TranscriptionHistory({ search, scrolls = true }: { search: string; scrolls?: boolean }) {
  const [entries, setEntries] = useState<TranscriptionRecord[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(0);
  const [loading, setLoading] = useState(true);
  const [armedId, setArmedId] = useState<string | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);

  // A new search text starts again at the first page, before the load runs.
  const [shownSearch, setShownSearch] = useState(search);
  if (search !== shownSearch) {
    setShownSearch(search);
    setPage(0);
  }

  const current = useRef({ page, search });
  current.current = { page, search };
  const deletingRef = useRef<string | null>(null);
  const disarmTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  const load = useCallback(async (pageNumber: number, query: string) => {
    setLoading(true);
    try {
      const result = await getTranscriptions({
        limit: PAGE_SIZE,
        offset: pageNumber * PAGE_SIZE,
        query: query === "" ? null : query,
        sortBy: "created_at",
        sortOrder: "DESC",
        favorite: null,
      });
      if (!mounted.current) return;
      setEntries(result.transcriptions);
      setTotal(result.total);
    } catch (error) {
      console.error("Failed to load transcriptions:", error);
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (disarmTimer.current) clearTimeout(disarmTimer.current);
    };
  }, []);

  useEffect(() => {
    void load(page, search);
  }, [load, page, search]);

  useEvents([TRANSCRIPTION_ADDED_EVENT], () => {
    console.log("[TranscriptionHistory] Received transcription-added event, refreshing...");
    void load(current.current.page, current.current.search);
  });

  const onDelete = async (id: string) => {
    if (deletingRef.current !== null) return;
    if (disarmTimer.current) clearTimeout(disarmTimer.current);
    disarmTimer.current = null;

    if (armedId !== id) {
      setArmedId(id);
      disarmTimer.current = setTimeout(() => {
        disarmTimer.current = null;
        setArmedId(null);
      }, DELETE_CONFIRM_MS);
      return;
    }

    setArmedId(null);
    deletingRef.current = id;
    setDeletingId(id);
    try {
      // The answer says whether a row went away; an id already gone is just as deleted.
      await deleteTranscription(id);
      if (mounted.current) {
        setEntries((shown) => shown.filter((entry) => entry.id !== id));
        setTotal((count) => Math.max(0, count - 1));
      }
      emit(TRANSCRIPTION_DELETED_EVENT, { id }).catch((error: unknown) =>
        console.error("Failed to announce the deletion:", error),
      );
    } catch (error) {
      console.error("Failed to delete transcription:", error);
    } finally {
      deletingRef.current = null;
      if (mounted.current) setDeletingId(null);
    }
  };

  const pages = Math.ceil(total / PAGE_SIZE);

  let body;
  if (loading) {
    body = (
      <div className="flex flex-1 items-center justify-center p-8">
        <div
          role="status"
          aria-label="Loading"
          className="size-8 animate-spin rounded-full border-2 border-primary border-t-transparent"
        />
      </div>
    );
  } else if (entries.length === 0 && search === "") {
    body = (
      <div className="flex flex-1 items-center justify-center">
        <FirstDictationHint />
      </div>
    );
  } else if (entries.length === 0) {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center p-8 text-center text-foreground-muted">
        <p>No transcriptions found</p>
        <p className="mt-1 text-sm">Try a different search term</p>
      </div>
    );
  } else {
    body = (
      <ul className={cn("flex-1 divide-y divide-border", scrolls && "min-h-0 overflow-y-auto")}>
        {entries.map((entry) => (
          <EntryRow
            key={entry.id}
            entry={entry}
            search={search}
            armed={armedId === entry.id}
            deleting={deletingId === entry.id}
            onDelete={(entryId) => void onDelete(entryId)}
          />
        ))}
      </ul>
    );
  }

  return (
    <div className={cn("flex flex-1 flex-col", scrolls && "min-h-0")}>
      {body}
      {pages > 1 && (
        <nav
          aria-label="Pages"
          className="flex items-center justify-between border-t border-border bg-card p-4"
        >
          <Button
            variant="outline"
            size="sm"
            disabled={page === 0}
            onClick={() => setPage((p) => Math.max(0, p - 1))}
          >
            <ChevronLeft className="mr-1 size-4" aria-hidden="true" />
            Previous
          </Button>
          <span className="text-sm text-foreground-muted">{`Page ${page + 1} of ${pages}`}</span>
          <Button
            variant="outline"
            size="sm"
            disabled={page >= pages - 1}
            onClick={() => setPage((p) => Math.min(pages - 1, p + 1))}
          >
            Next
            <ChevronRight className="ml-1 size-4" aria-hidden="true" />
          </Button>
        </nav>
      )}
    </div>
  );
}
