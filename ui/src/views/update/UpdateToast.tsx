import { useEffect, useRef, useState } from "react";
import { Download, Loader2, X } from "lucide-react";
import { Button } from "../../components/ui/Button";
import { frameworkUpdater, updateCheckHeaders, type UpdateInfo, type Updater } from "./updater";

export const UPDATE_CHECK_DELAY_MS = 5000;

export type UpdatePhase = "idle" | "available" | "downloading" | "installing" | "error";

interface UpdateToastProps {
  updater?: Updater;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function UpdateToast({ updater = frameworkUpdater }: UpdateToastProps) {
  const [phase, setPhase] = useState<UpdatePhase>("idle");
  const [version, setVersion] = useState<string | null>(null);
  const [percent, setPercent] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const update = useRef<UpdateInfo | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const timer = setTimeout(() => void check(), UPDATE_CHECK_DELAY_MS);

    async function check() {
      let headers: Record<string, string> | null = null;
      try {
        headers = await updateCheckHeaders(updater);
      } catch (buildError) {
        console.warn("[updater] Couldn't build update-check headers:", buildError);
      }
      try {
        const found = await updater.check(headers);
        if (!found) {
          console.log("[updater] App is up to date");
          return;
        }
        console.log(`[updater] Update available: ${found.version} (current: ${found.currentVersion})`);
        if (!mounted.current) return;
        update.current = found;
        setVersion(found.version);
        setPhase("available");
      } catch (checkError) {
        console.error("[updater] Failed to check for updates:", checkError);
      }
    }

    return () => {
      mounted.current = false;
      clearTimeout(timer);
    };
  }, [updater]);

  const install = async () => {
    const found = update.current;
    if (!found) return;
    setError(null);
    let received = 0;
    let total = 0;
    setPhase("downloading");
    try {
      await updater.downloadAndInstall(found, (event) => {
        switch (event.event) {
          case "Started":
            total = event.data.contentLength ?? 0;
            break;
          case "Progress":
            received += event.data.chunkLength;
            if (total > 0) setPercent(Math.round((received / total) * 100));
            break;
          case "Finished":
            setPhase("installing");
            break;
        }
      });
      await updater.restart();
    } catch (installError) {
      console.error("[updater] Install failed:", installError);
      setError(errorText(installError));
      setPhase("error");
    }
  };

  if (phase === "idle" || dismissed) return null;

  const busy = phase === "downloading" || phase === "installing";
  const title =
    phase === "available"
      ? "Update available"
      : phase === "downloading"
        ? `Downloading update… ${percent}%`
        : phase === "installing"
          ? "Installing update…"
          : "Update failed";
  const detail = phase === "error" ? error || "Unknown error — see console" : `Version ${version}`;

  return (
    <div
      role="alert"
      aria-live="polite"
      className="fixed right-4 bottom-4 z-50 flex items-center gap-3 rounded-lg border border-border bg-card px-4 py-3 shadow-lg"
    >
      {busy ? (
        <Loader2 className="size-4 shrink-0 animate-spin text-[#3b82f6]" aria-hidden="true" />
      ) : (
        <Download className="size-4 shrink-0 text-[#3b82f6]" aria-hidden="true" />
      )}
      <div className="flex flex-col">
        <span className="text-sm font-medium text-foreground">{title}</span>
        <span className="text-xs text-foreground-muted">{detail}</span>
      </div>
      {phase === "available" && (
        <div className="ml-2 flex items-center gap-2">
          <Button size="sm" className="h-7 px-3 text-xs" onClick={() => void install()}>
            Install
          </Button>
          <Button
            variant="ghost"
            size="sm"
            className="h-7 px-2 text-xs text-foreground-muted hover:text-foreground"
            onClick={() => setDismissed(true)}
          >
            Not now
          </Button>
        </div>
      )}
      {(phase === "available" || phase === "error") && (
        <button
          type="button"
          aria-label="Dismiss update notification"
          onClick={() => setDismissed(true)}
          className="rounded-md p-1 text-foreground-muted hover:bg-muted"
        >
          <X className="size-3.5" aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
