import { useEffect, useState } from "react";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/ui/Card";
import { Label } from "../../components/ui/Label";
import { Switch } from "../../components/ui/Switch";
import type { TranscriptionStats } from "../../lib/types";
import { getTranscriptionStats, hideRecordButtonWindow, showRecordButtonWindow } from "../../services/commands";
import { useSettingsStore } from "../../stores/settingsStore";
import { SettingsPageHeader } from "../../layouts/SettingsPageHeader";

/** Minutes of audio, rounded half up, as the usage card shows them. */
export function formatMinutes(seconds: number): string {
  return `${Math.round(seconds / 60)}m`;
}

function UsageFigure({ value, label }: { value: string; label: string }) {
  return (
    <div>
      <p className="text-2xl font-semibold text-foreground">{value}</p>
      <p className="text-sm text-foreground-muted">{label}</p>
    </div>
  );
}

function SwitchRow({
  id,
  label,
  description,
  checked,
  onChange,
}: {
  id: string;
  label: string;
  description: string;
  checked: boolean;
  onChange: (value: boolean) => void;
}) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <Label htmlFor={id}>{label}</Label>
        <p className="text-sm text-foreground-muted">{description}</p>
      </div>
      <Switch id={id} checked={checked} onCheckedChange={onChange} />
    </div>
  );
}

export function ApplicationSettings() {
  const [stats, setStats] = useState<TranscriptionStats | null>(null);
  const allowSounds = useSettingsStore((state) => state.allowSounds);
  const showRecordButton = useSettingsStore((state) => state.showRecordButton);
  const updateSettings = useSettingsStore((state) => state.updateSettings);

  useEffect(() => {
    let mounted = true;
    getTranscriptionStats()
      .then((answer) => {
        if (mounted) setStats(answer);
      })
      .catch((error: unknown) => console.error("Failed to load application data:", error));
    return () => {
      mounted = false;
    };
  }, []);

  const setShowRecordButton = async (value: boolean) => {
    await updateSettings({ showRecordButton: value });
    if (value) await showRecordButtonWindow();
    else await hideRecordButtonWindow();
  };

  return (
    <div className="flex flex-col gap-6">
      <SettingsPageHeader title="Application" description="Manage your application settings and usage" />

      <Card>
        <CardHeader>
          <CardTitle>Usage</CardTitle>
        </CardHeader>
        {/* Three columns once the card has room for the labels; stacked in a narrow window. */}
        {stats && (
          <CardContent className="@container">
            <div className="grid grid-cols-1 gap-4 @xs:grid-cols-3">
              <UsageFigure value={String(stats.total_count)} label="Total transcriptions" />
              <UsageFigure value={String(stats.total_words)} label="Words transcribed" />
              <UsageFigure value={formatMinutes(stats.total_duration)} label="Audio recorded" />
            </div>
          </CardContent>
        )}
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Sounds</CardTitle>
        </CardHeader>
        <CardContent>
          <SwitchRow
            id="allow-sounds"
            label="Enable sounds"
            description="Play a sound when recording starts, stops, and pastes"
            checked={allowSounds}
            onChange={(value) => void updateSettings({ allowSounds: value })}
          />
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Floating Record Button</CardTitle>
        </CardHeader>
        <CardContent>
          <SwitchRow
            id="show-record-button"
            label="Show floating record button"
            description="Display a draggable record button on screen"
            checked={showRecordButton}
            onChange={(value) => void setShowRecordButton(value)}
          />
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Recording Storage</CardTitle>
        </CardHeader>
        <CardContent>
          <p className="text-sm text-foreground-muted">
            Audio is deleted after transcription or cancellation. Only your transcription text and statistics
            are kept; audio playback is unavailable.
          </p>
        </CardContent>
      </Card>
    </div>
  );
}
