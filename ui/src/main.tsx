import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "./App";
import { installContextMenuRule } from "./lib/contextMenu";
import { loadPlatform } from "./services/platform";

const PLATFORM_WAIT_MS = 300;

async function start(): Promise<void> {
  installContextMenuRule(document);
  // The platform picks a few texts; a bridge that doesn't answer quickly must not hold up the page.
  await Promise.race([loadPlatform(), new Promise((resolve) => setTimeout(resolve, PLATFORM_WAIT_MS))]);
  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

void start();
