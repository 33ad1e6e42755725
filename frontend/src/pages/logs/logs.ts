// What the logs page says of a submission, and how it shows a file.
import type { SendLogsResult } from "../../bridge/types";

export const kEntriesShown = 500;

export function sendingText(result: SendLogsResult): { text: string; values?: Record<string, number> } {
  if (!result || !(result.accepted > 0)) return { text: "No new log lines in the last 24 hours." };
  return {
    text: "Sent {{accepted}} new log lines ({{duplicate}} already sent before)",
    values: { accepted: result.accepted, duplicate: result.duplicate ?? 0 },
  };
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// An entry's time (UTC, RFC 3339) as this computer's local date and time, to the second.
export function localTime(time: string): string {
  const at = new Date(time);
  if (Number.isNaN(at.getTime())) return time;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}

export function levelColor(level: string): string {
  switch (level.toLowerCase()) {
    case "error":
    case "fatal":
      return "red";
    case "warn":
    case "warning":
      return "orange";
    case "debug":
      return "gray";
    default:
      return "blue";
  }
}
