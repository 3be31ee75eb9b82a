import { useEffect, useRef } from "react";
import { listen } from "../../lib/bridge";
import { TRANSCRIPTION_ADDED_EVENT, TRANSCRIPTION_DELETED_EVENT } from "../../lib/events";

/**
 * Listens to `events` while the calling view is mounted. Registration is
 * asynchronous: a view that goes away before it finished still removes its
 * listeners once the registrations resolve.
 */
export function useEvents(events: readonly string[], handler: (event: string) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  const key = events.join("\n");

  useEffect(() => {
    let active = true;
    const unlistens: Array<() => void> = [];
    for (const name of key.split("\n")) {
      listen(name, () => {
        if (active) handlerRef.current(name);
      })
        .then((unlisten) => {
          if (active) unlistens.push(unlisten);
          else unlisten();
        })
        .catch((error: unknown) => console.warn(`Couldn't listen to ${name}:`, error));
    }
    return () => {
      active = false;
      for (const unlisten of unlistens) unlisten();
    };
  }, [key]);
}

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
