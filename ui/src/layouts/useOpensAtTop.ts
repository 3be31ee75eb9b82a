import { useLayoutEffect, useRef } from "react";
import { useLocation } from "react-router";

/** A ref for a scrolling content area: each time the route changes, the area is back at
 *  its top, so a view never opens at the scroll position the previous one was left at. */
export function useOpensAtTop<T extends HTMLElement>() {
  const { pathname } = useLocation();
  const area = useRef<T>(null);
  useLayoutEffect(() => {
    if (area.current) area.current.scrollTop = 0;
  }, [pathname]);
  return area;
}
