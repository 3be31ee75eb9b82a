import { useEffect, useRef } from "react";
import type { EventHandler, UnlistenFn } from "../lib/bridge";

type Listen = <T>(name: string, handler: EventHandler<T>) => Promise<UnlistenFn>;

/** Listens while the component is mounted; a listener removed before its registration
 *  finished is removed as soon as the registration answers. */
export function useEventListener<T>(listen: Listen, name: string, handler: EventHandler<T>): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;

  useEffect(() => {
    let active = true;
    let unlisten: UnlistenFn | null = null;
    listen<T>(name, (event) => {
      if (active) handlerRef.current(event);
    }).then(
      (remove) => {
        if (active) unlisten = remove;
        else remove();
      },
      (error: unknown) => console.warn(`Couldn't listen to ${name}:`, error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [listen, name]);
}
