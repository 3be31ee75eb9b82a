// The page is an application, not a document: the context menu appears only where text
// can be edited or is meant to be copied.

const CONTEXT_MENU_ALLOWED = 'input, textarea, [contenteditable="true"], .selectable';

export function allowsContextMenu(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return element !== null && element.closest(CONTEXT_MENU_ALLOWED) !== null;
}

export function installContextMenuRule(document: Document): () => void {
  const handler = (event: MouseEvent) => {
    if (!allowsContextMenu(event.target)) event.preventDefault();
  };
  document.addEventListener("contextmenu", handler);
  return () => document.removeEventListener("contextmenu", handler);
}
