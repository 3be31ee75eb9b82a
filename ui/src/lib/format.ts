// Formatting helpers shared by several views.

const DATE_TIME_FORMAT = new Intl.DateTimeFormat("en-US", {
  month: "short",
  day: "numeric",
  year: "numeric",
  hour: "numeric",
  minute: "2-digit",
});

/** "Mar 5, 2026, 4:07 PM" in local time. */
export function formatDateTime(milliseconds: number): string {
  return DATE_TIME_FORMAT.format(new Date(milliseconds));
}

export function formatRelativeTime(milliseconds: number, now: number = Date.now()): string {
  // Each unit is rounded down from the one before, so 7 days 23 hours still reads "7d ago".
  const seconds = Math.floor((now - milliseconds) / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days > 7) return formatDateTime(milliseconds);
  if (days >= 1) return `${days}d ago`;
  if (hours >= 1) return `${hours}h ago`;
  if (minutes >= 1) return `${minutes}m ago`;
  return "Just now";
}

export interface MatchParts {
  before: string;
  match: string;
  after: string;
}

/** The first occurrence of `query` in `text`, ignoring letter case; null when none. */
export function highlightMatch(text: string, query: string): MatchParts | null {
  if (query.length === 0) return null;
  // Lower-casing the whole text would move every position after a letter whose lower case
  // is longer ("İ" gives two characters): each candidate is cut from the text itself, so
  // the parts always come from where the match is.
  const wanted = query.toLowerCase();
  let index = -1;
  for (let start = 0; start + query.length <= text.length; start++) {
    if (text.slice(start, start + query.length).toLowerCase() === wanted) {
      index = start;
      break;
    }
  }
  if (index < 0) return null;
  return {
    before: text.slice(0, index),
    match: text.slice(index, index + query.length),
    after: text.slice(index + query.length),
  };
}

export function formatDuration(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const wholeSeconds = Math.floor(seconds % 60);
  if (hours >= 1) return `${hours}h ${minutes}m`;
  if (minutes >= 1) return `${minutes}m ${wholeSeconds}s`;
  return `${wholeSeconds}s`;
}
