import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "./App";
import { installContextMenuRule } from "./lib/contextMenu";
import { RECORD_BUTTON_PATH, routePageAddress } from "./lib/pageAddress";
import { loadPlatform } from "./services/platform";

const PLATFORM_WAIT_MS = 300;
performance.mark?.("tovi:script-start");

async function start(): Promise<void> {
  routePageAddress(window.location, window.history);
  installContextMenuRule(document);
  const platformLoaded = loadPlatform();
  // The platform picks a few texts of the main window's views. The floating button draws at
  // once: its only platform text belongs to the denied look, which shows only after a
  // permission check, long after the platform has answered.
  if (window.location.pathname !== RECORD_BUTTON_PATH) {
    await Promise.race([platformLoaded, new Promise((resolve) => setTimeout(resolve, PLATFORM_WAIT_MS))]);
  }
  const root = document.getElementById("root");
  if (!root) return;
  // No StrictMode: its doubled effects would start and at once tear down the floating
  // window's listeners (the shortcut among them) under the development server.
  createRoot(root).render(<App />);
}

void start();
