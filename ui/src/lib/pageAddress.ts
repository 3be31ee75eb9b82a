// The main window is opened on its page's own file; the router knows that address as "/".
const PAGE_FILE = "/index.html";

/** The floating record-button window's address. */
export const RECORD_BUTTON_PATH = "/record-button";

export function routePageAddress(location: Location, history: History): void {
  if (location.pathname === PAGE_FILE) history.replaceState(history.state, "", "/" + location.search + location.hash);
}
