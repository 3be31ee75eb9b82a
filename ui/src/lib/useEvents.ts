import { useEffect, useRef } from "react";
import { listen, type EventHandler, type UnlistenFn } from "./bridge";

/**
 * Listens to `names` while the calling component is mounted. Registration is
 * asynchronous: a component that goes away before it finished still removes its
 * listeners as soon as the registrations answer.
 */
export function useEvents<T = unknown>(names: readonly string[], handler: EventHandler<T>): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  const key = names.join("\n");

  useEffect(() => {
    let active = true;
    const unlistens: UnlistenFn[] = [];
    for (const name of key.split("\n")) {
      listen<T>(name, (event) => {
        if (active) handlerRef.current(event);
      }).then(
        (unlisten) => {
          if (active) unlistens.push(unlisten);
          else unlisten();
        },
        (error: unknown) => console.warn(`Couldn't listen to ${name}:`, error),
      );
    }
    return () => {
      active = false;
      for (const unlisten of unlistens) unlisten();
    };
  }, [key]);
}
