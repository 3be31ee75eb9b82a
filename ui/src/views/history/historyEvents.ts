import { useEffect, useRef } from "react";
import { useEvents } from "../../lib/useEvents";
import { TRANSCRIPTION_ADDED_EVENT, TRANSCRIPTION_DELETED_EVENT } from "../../lib/events";

/**
 * Runs `loader` when the view mounts and again on every added or deleted
 * transcription, until the view unmounts.
 */
export function useRefreshOnHistoryEvents(loader: () => void): void {
  const loaderRef = useRef(loader);
  loaderRef.current = loader;
  useEffect(() => {
    loaderRef.current();
  }, []);
  useEvents([TRANSCRIPTION_ADDED_EVENT, TRANSCRIPTION_DELETED_EVENT], () => loaderRef.current());
}
