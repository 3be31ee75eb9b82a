import { useEffect, useLayoutEffect } from "react";
import { RecordButton } from "./RecordButton";

export const TRANSPARENT_WINDOW_CLASS = "transparent-window";
/** The framework moves the window when a press on an element with this attribute is dragged. */
export const DRAG_REGION_ATTRIBUTE = "data-tovi-drag-region";
/** Performance mark set when the button is first on screen; the end-to-end test reads it. */
export const RENDERED_MARK = "tovi:record-button-rendered";

export function RecordButtonWindow() {
  // Marked once the button is in the document, before the first paint.
  useLayoutEffect(() => {
    performance.mark?.(RENDERED_MARK);
  }, []);

  useEffect(() => {
    const html = document.documentElement;
    const body = document.body;
    html.classList.add(TRANSPARENT_WINDOW_CLASS);
    body.classList.add(TRANSPARENT_WINDOW_CLASS);

    return () => {
      html.classList.remove(TRANSPARENT_WINDOW_CLASS);
      body.classList.remove(TRANSPARENT_WINDOW_CLASS);
    };
  }, []);

  return (
    <div
      {...{ [DRAG_REGION_ATTRIBUTE]: "" }}
      className="flex h-screen w-screen cursor-grab items-center justify-center bg-transparent active:cursor-grabbing"
    >
      <RecordButton />
    </div>
  );
}
