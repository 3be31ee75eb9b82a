import { useState } from "react";
import { Clock, FileText, Mic, type LucideIcon } from "lucide-react";
import { formatDuration } from "../../lib/format";
import type { TranscriptionStats } from "../../lib/types";
import { getTranscriptionStats } from "../../services/commands";
import { useRefreshOnHistoryEvents } from "./historyEvents";

const EMPTY_STATS: TranscriptionStats = { total_words: 0, total_duration: 0, total_count: 0 };

const integer = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });

function StatCard({
  title,
  value,
  icon: Icon,
}: {
  title: string;
  value: string;
  icon: LucideIcon;
}) {
  return (
    <div className="flex items-center justify-between rounded-lg border border-border bg-card p-4 shadow-sm">
      <div>
        <p className="text-sm text-foreground-muted">{title}</p>
        <p className="text-2xl font-bold text-foreground">{value}</p>
      </div>
      <Icon className="size-6 text-primary" aria-hidden="true" />
    </div>
  );
}

export function StatsCards() {
  const [stats, setStats] = useState<TranscriptionStats>(EMPTY_STATS);

  useRefreshOnHistoryEvents(() => {
    getTranscriptionStats()
      .then(setStats)
      .catch((error: unknown) => console.error("Error fetching stats:", error));
  });

  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
      <StatCard title="Total Words Spoken" value={integer.format(stats.total_words)} icon={FileText} />
      <StatCard title="Total Recording Time" value={formatDuration(stats.total_duration)} icon={Clock} />
      <StatCard title="Total Transcriptions" value={integer.format(stats.total_count)} icon={Mic} />
    </div>
  );
}
