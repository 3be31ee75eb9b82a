import { useEffect, useState, type ReactNode } from "react";
import { AlertCircle, CheckCircle2, Loader2, Mic, XCircle } from "lucide-react";
import { Button } from "../../components/ui/Button";
import { Card, CardContent } from "../../components/ui/Card";
import { cn } from "../../lib/cn";
import type { MicPermission } from "../../lib/types";
import { microphoneSettingsLabel, openMicrophonePrivacyPage } from "../../services/microphoneSettings";
import { completeOnboarding, isOnboardingComplete } from "../../services/onboarding";
import { useMicPermissionStore } from "../../stores/micPermissionStore";
import { useRecordingStore } from "../../stores/recordingStore";

export const MIC_TEST_MS = 3000;

export type ResultTone = "progress" | "success" | "error";

export interface PermissionResultValue {
  tone: ResultTone;
  message: string;
}

type RowStatus = Exclude<MicPermission, "checking"> | "not-applicable" | (string & {});

function statusLook(status: RowStatus | null): { icon: ReactNode; label: string } {
  const icon = (Icon: typeof CheckCircle2, colour: string) => (
    <Icon className={cn("size-5 shrink-0", colour)} aria-hidden="true" />
  );
  switch (status) {
    case null:
      return {
        icon: (
          <Loader2 className="size-5 shrink-0 animate-spin text-foreground-muted" aria-hidden="true" />
        ),
        label: "Checking…",
      };
    case "granted":
      return { icon: icon(CheckCircle2, "text-success"), label: "Granted" };
    case "denied":
      return { icon: icon(XCircle, "text-error"), label: "Denied" };
    case "restricted":
      return { icon: icon(XCircle, "text-error"), label: "Restricted" };
    case "not-determined":
      return { icon: icon(AlertCircle, "text-warning"), label: "Not allowed yet" };
    case "not-applicable":
      return { icon: icon(CheckCircle2, "text-foreground-muted"), label: "Not required" };
    default:
      return { icon: icon(AlertCircle, "text-warning"), label: "Not tested" };
  }
}

export function PermissionResult({ result }: { result: PermissionResultValue }) {
  const tones: Record<ResultTone, string> = {
    progress: "border-border bg-muted/40 text-foreground-muted",
    success: "border-success/40 bg-success/10 text-foreground",
    error: "border-warning/40 bg-warning/10 text-foreground",
  };
  return (
    <div
      role="status"
      aria-live="polite"
      data-tone={result.tone}
      className={cn("mt-1.5 flex items-center rounded-md border px-3 py-1 text-sm", tones[result.tone])}
    >
      {result.tone === "progress" && (
        <Loader2 className="mr-2 size-3.5 shrink-0 animate-spin" aria-hidden="true" />
      )}
      <span className="selectable line-clamp-2" title={result.message}>
        {result.message}
      </span>
    </div>
  );
}

interface PermissionRowProps {
  title: string;
  description: string;
  status: RowStatus | null;
  actions?: ReactNode;
  label?: string;
  indicator?: ReactNode;
  result?: PermissionResultValue | null;
}

export function PermissionRow({ title, description, status, actions, label, indicator, result }: PermissionRowProps) {
  const look = statusLook(status);
  return (
    <div className="py-2.5" data-testid="permission-row">
      {/* The icon hangs in the indent (padding it is pulled back into), so whatever of the
          first line wraps starts where the description does; the status label wraps whole. */}
      <div className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 pl-7">
        <div className="-ml-7 flex flex-wrap items-center gap-x-2 gap-y-1 pl-7">
          <span className="-ml-7 flex">{look.icon}</span>
          <span className="font-medium text-foreground">{title}</span>
          {indicator}
          <span className="text-sm whitespace-nowrap text-foreground-muted">{`· ${label ?? look.label}`}</span>
        </div>
        {actions && <div className="flex items-center gap-2">{actions}</div>}
      </div>
      <p className="mt-1 pl-7 text-sm text-foreground-muted">{description}</p>
      {result && (
        <div className="pl-7">
          <PermissionResult result={result} />
        </div>
      )}
    </div>
  );
}

/** How the page leaves for the history; a seam for tests, which cannot load pages. */
export const pageNavigation = {
  load: (path: string) => window.location.assign(path),
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function PermissionsPage() {
  const status = useMicPermissionStore((state) => state.status);
  const checkPermission = useMicPermissionStore((state) => state.checkPermission);
  const requestPermission = useMicPermissionStore((state) => state.requestPermission);
  const [requesting, setRequesting] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<PermissionResultValue | null>(null);
  const firstRun = !isOnboardingComplete();

  useEffect(() => {
    void checkPermission();
  }, [checkPermission]);

  const allow = async () => {
    setRequesting(true);
    try {
      await requestPermission();
    } catch (error) {
      console.error("Microphone request failed:", error);
    } finally {
      setRequesting(false);
    }
  };

  const openSettings = async () => {
    try {
      await openMicrophonePrivacyPage();
    } catch (error) {
      setResult({ tone: "error", message: `Couldn't open System Settings: ${error instanceof Error ? error.message : String(error)}` });
    }
  };

  const testMic = async () => {
    setTesting(true);
    setResult({ tone: "progress", message: "Recording for 3 seconds. Say something..." });
    const { recorder } = useRecordingStore.getState();
    try {
      let current = await checkPermission();
      if (current !== "granted") current = await requestPermission();
      if (current !== "granted") {
        setResult({
          tone: "error",
          message: "Microphone access is off. Allow it in System Settings, then test again.",
        });
        return;
      }
      await recorder.startRecording();
      await sleep(MIC_TEST_MS);
      setResult({ tone: "progress", message: "Transcribing..." });
      const id = await recorder.stopRecording();
      const answer = await recorder.transcribe(id);
      const heard = (answer?.text ?? "").trim();
      setResult(
        heard
          ? { tone: "success", message: `Working. We heard: "${heard}"` }
          : { tone: "error", message: "No speech detected. Speak during the 3-second test and try again." },
      );
    } catch (error) {
      console.error("Microphone test failed:", error);
      recorder.reset();
      setResult({ tone: "error", message: "Microphone test failed. Check your microphone and try again." });
    } finally {
      setTesting(false);
    }
  };

  const finishOnboarding = () => {
    completeOnboarding();
    // A fresh page, so the whole interface starts again on the history.
    pageNavigation.load("/history");
  };

  const shown: RowStatus | null = status === "checking" ? null : status;
  const granted = status === "granted";
  const canAllow = status === "not-determined" || status === "unknown" || status === "checking";
  const refused = status === "denied" || status === "restricted";

  return (
    <div className="flex h-full flex-col gap-3">
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto">
        <div>
          <h1 className="text-xl font-semibold text-foreground">{firstRun ? "Welcome to Tovi" : "Permissions"}</h1>
          <p className="text-sm text-foreground-muted">
            {firstRun
              ? "Allow the microphone and you're ready to dictate. Here's what each permission is for."
              : "Here's exactly what each permission is for."}
          </p>
        </div>
        <Card>
          <CardContent className="divide-y divide-border px-4 py-1">
            <PermissionRow
              title="Microphone"
              description="Used only while you dictate. Audio is transcribed on this computer, then deleted."
              status={shown}
              result={result}
              actions={
                <>
                  {canAllow && (
                    <Button variant="outline" size="sm" onClick={() => void allow()} disabled={requesting}>
                      {requesting ? "Requesting..." : "Allow Microphone"}
                    </Button>
                  )}
                  {refused && (
                    <Button variant="outline" size="sm" onClick={() => void openSettings()}>
                      {microphoneSettingsLabel()}
                    </Button>
                  )}
                  <Button variant="outline" size="sm" onClick={() => void testMic()} disabled={testing}>
                    <Mic className="mr-1 size-3.5" aria-hidden="true" />
                    {testing ? "Testing..." : "Test Mic"}
                  </Button>
                </>
              }
            />
          </CardContent>
        </Card>
      </div>
      {firstRun && (
        <footer className="flex items-center justify-end gap-4 border-t border-border pt-3">
          {!granted && <span className="text-sm text-foreground-muted">Allow the microphone to continue.</span>}
          <span title={granted ? undefined : "Allow the microphone first"}>
            <Button onClick={finishOnboarding} disabled={!granted} title={granted ? undefined : "Allow the microphone first"}>
              Start using Tovi
            </Button>
          </span>
        </footer>
      )}
    </div>
  );
}
