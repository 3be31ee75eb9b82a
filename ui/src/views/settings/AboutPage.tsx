import { ExternalLink, FileText } from "lucide-react";
import { Button } from "../../components/ui/Button";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/ui/Card";
import { shellOpen } from "../../services/commands";
import { SettingsPageHeader } from "../../layouts/SettingsPageHeader";
import { MODEL_LABEL } from "../../lib/recognizer";
import { APP_VERSION } from "../../lib/version";

export const APP_VERSION_TEXT = APP_VERSION;
export const MODEL_TEXT = MODEL_LABEL;

// The legal pages live on the maker's site; the host is a build setting so a
// packager can point it elsewhere without touching the page.
const LEGAL_HOST: string = import.meta.env.VITE_LEGAL_HOST || "https://tovi.example.com";
export const PRIVACY_URL = `${LEGAL_HOST.replace(/\/+$/, "")}/privacy`;
export const TERMS_URL = `${LEGAL_HOST.replace(/\/+$/, "")}/terms`;

async function openLink(url: string) {
  try {
    await shellOpen(url);
  } catch (error) {
    console.error("Failed to open link:", error);
  }
}

// In the narrowest window the column leaves the label less room than it needs: the label
// wraps onto a second line rather than squeezing the icons or running into the arrow.
function LinkButton({ label, url }: { label: string; url: string }) {
  return (
    <Button
      variant="ghost"
      className="h-auto min-h-10 w-full justify-start py-2 whitespace-normal"
      onClick={() => void openLink(url)}
    >
      <FileText className="mr-2 size-4 shrink-0" aria-hidden="true" />
      <span className="flex-1 text-left">{label}</span>
      <ExternalLink className="ml-2 size-4 shrink-0" aria-hidden="true" />
    </Button>
  );
}

export function AboutPage() {
  return (
    <div className="flex flex-col gap-6">
      <SettingsPageHeader title="About" description="Information about Tovi" />

      <Card>
        <CardHeader>
          <CardTitle>Tovi</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex items-center gap-4">
            <div className="flex size-16 items-center justify-center rounded-xl bg-primary/10">
              <svg
                xmlns="http://www.w3.org/2000/svg"
                viewBox="0 0 24 24"
                className="size-8 text-primary"
                fill="none"
                stroke="currentColor"
                strokeWidth={2}
                strokeLinecap="round"
                strokeLinejoin="round"
                aria-hidden="true"
              >
                <path d="M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3Z" />
                <path d="M19 10v2a7 7 0 0 1-14 0v-2" />
                <line x1="12" x2="12" y1="19" y2="22" />
              </svg>
            </div>
            <div>
              <p className="text-lg font-semibold text-foreground">Tovi</p>
              <p className="text-sm text-foreground-muted">{`Version ${APP_VERSION_TEXT}`}</p>
            </div>
          </div>
          <p className="text-sm text-foreground-secondary">
            Tovi is a fast, private audio transcription app that runs entirely on your device. Powered by
            Whisper AI, it provides accurate transcriptions without sending your audio to the cloud.
          </p>
          <div className="grid grid-cols-2 gap-4 border-t border-border pt-4 text-sm">
            <div>
              <p className="font-medium text-foreground">Platform</p>
              <p className="text-foreground-muted">{navigator.platform}</p>
            </div>
            <div>
              <p className="font-medium text-foreground">Whisper Model</p>
              <p className="text-foreground-muted">{MODEL_TEXT}</p>
            </div>
          </div>
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Links</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-col gap-2">
          <LinkButton label="Privacy Policy" url={PRIVACY_URL} />
          <LinkButton label="Terms of Service" url={TERMS_URL} />
        </CardContent>
      </Card>

      <p className="text-center text-sm text-foreground-muted">Made with love for privacy-conscious users</p>
    </div>
  );
}
