import { useEffect } from "react";
import { Loader2, Mic, MicOff, Square, X } from "lucide-react";
import { cn } from "../../lib/cn";
import { microphoneSettingsLabel, openMicrophonePrivacyPage } from "../../services/microphoneSettings";
import { useMicPermissionStore } from "../../stores/micPermissionStore";
import { useRecordingStore } from "../../stores/recordingStore";

/** The countdown turns red and bold at this many seconds. */
export const COUNTDOWN_URGENT_SECONDS = 10;

// The floating button has fixed colours of its own: it sits over other applications and
// does not follow the theme.
const PANEL = "bg-[#171717]/85 shadow-[0_2px_8px_rgba(0,0,0,0.35)]";

const LOOKS = {
  idle: {
    className: cn("border-2 border-white bg-[#171717]/85 hover:bg-[#262626]", "shadow-[0_2px_8px_rgba(0,0,0,0.35)]"),
    label: "Start recording",
  },
  recording: { className: "recording-glow-red bg-[#ef4444] hover:bg-[#dc2626]", label: "Stop recording" },
  transcribing: { className: "cursor-wait bg-[#eab308] opacity-80", label: "Transcribing audio" },
} as const;

function openSettings(): void {
  openMicrophonePrivacyPage().catch((error: unknown) => {
    console.error("Failed to open microphone settings:", error);
  });
}

function DeniedLook() {
  return (
    <div className="flex flex-col items-center gap-2">
      <button
        type="button"
        title="Open System Settings"
        onClick={openSettings}
        className="opacity-80 transition-opacity hover:opacity-100"
      >
        <span
          className={cn("flex h-9 w-14 items-center justify-center rounded-full border-2 border-[#ef4444]/70", PANEL)}
        >
          <MicOff className="h-4 w-4 text-[#f87171]" aria-hidden="true" />
        </span>
      </button>
      <div className={cn("flex max-w-[200px] flex-col items-center gap-1 rounded-md px-2 py-1", PANEL)}>
        <span className="text-center text-[10px] font-medium text-[#f87171]">Microphone access required</span>
        <button
          type="button"
          onClick={openSettings}
          className="text-[10px] text-white/80 underline transition-colors hover:text-white"
        >
          {microphoneSettingsLabel()}
        </button>
      </div>
    </div>
  );
}

export function RecordButton() {
  const recordingState = useRecordingStore((state) => state.recordingState);
  const waveformLevel = useRecordingStore((state) => state.waveformLevel);
  const secondsRemaining = useRecordingStore((state) => state.secondsRemaining);
  const triggerStartRecording = useRecordingStore((state) => state.triggerStartRecording);
  const triggerStopRecording = useRecordingStore((state) => state.triggerStopRecording);
  const cancelRecording = useRecordingStore((state) => state.cancelRecording);
  const permission = useMicPermissionStore((state) => state.status);

  useEffect(() => () => useRecordingStore.getState().recorder.cleanup(), []);

  const busy = recordingState === "recording" || recordingState === "transcribing";
  if (!busy && (permission === "denied" || permission === "restricted")) return <DeniedLook />;

  const look = LOOKS[recordingState];
  const recording = recordingState === "recording";
  const transcribing = recordingState === "transcribing";

  const click = async () => {
    // Acts on the state the button was drawn with.
    if (recordingState === "idle") await triggerStartRecording();
    else if (recordingState === "recording") await triggerStopRecording();
  };

  return (
    <div className="flex flex-col items-center">
      <div className="relative flex items-center justify-center">
        {recording && (
          <span
            data-testid="record-halo"
            aria-hidden="true"
            className="absolute h-9 w-[60px] rounded-full bg-[#f87171]/30 transition-transform duration-75"
            style={{ transform: `scale(${1 + 0.4 * waveformLevel})` }}
          />
        )}
        <button
          type="button"
          aria-label={look.label}
          aria-busy={transcribing || undefined}
          disabled={transcribing}
          onClick={() => void click()}
          className={cn(
            "relative flex h-9 w-14 items-center justify-center rounded-full text-white transition-all duration-150",
            look.className,
          )}
        >
          {recordingState === "idle" && <Mic className="h-4 w-4 text-white" aria-hidden="true" />}
          {recording && <Square className="h-4 w-4 fill-white text-white" aria-hidden="true" />}
          {transcribing && (
            <Loader2 className="h-4 w-4 animate-spin text-white" aria-hidden="true" />
          )}
        </button>
      </div>
      {recording && (
        <div className={cn("mt-1.5 flex items-center gap-2 rounded-full py-0.5 pr-2 pl-2", PANEL)}>
          <span className="text-[10px] font-medium text-[#f87171]">Recording</span>
          {secondsRemaining !== null && (
            <span
              data-testid="record-countdown"
              className={cn(
                "font-mono text-[10px] tabular-nums",
                secondsRemaining <= COUNTDOWN_URGENT_SECONDS ? "font-semibold text-[#f87171]" : "text-white/70",
              )}
            >
              {secondsRemaining}s
            </span>
          )}
          <button
            type="button"
            aria-label="Cancel recording"
            onClick={() => void cancelRecording()}
            className="-mr-1 rounded-full p-0.5 text-white/80 transition-colors hover:text-[#f87171]"
          >
            <X className="h-3.5 w-3.5" aria-hidden="true" />
          </button>
        </div>
      )}
    </div>
  );
}
