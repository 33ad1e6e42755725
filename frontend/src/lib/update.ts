// The update offer: when a release the cloud service announces is shown, and how the
// progress of its download and install reads.
import type { update } from "../bridge/generated";

// A version as its dot-separated numbers; null when a part is not a number.
function versionParts(version: string): number[] | null {
  const parts = version.trim().split(".");
  if (parts.some((p) => !/^\d+$/.test(p))) return null;
  return parts.map(Number);
}

// Compares from the left, a missing part counting as 0; null when either does not compare.
export function compareVersions(a: string, b: string): number | null {
  const x = versionParts(a);
  const y = versionParts(b);
  if (!x || !y) return null;
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

// Mandatory when the offer's first number is greater than this program's.
export function isMandatoryUpdate(current: string, offered: string): boolean {
  const x = versionParts(current);
  const y = versionParts(offered);
  return !!x && !!y && y[0] > x[0];
}

export interface OfferDecision {
  show: boolean;
  mandatory: boolean;
}

// An offer is shown when it is newer (or its version does not compare, which counts as
// needing the prompt) and either mandatory or not the version the user dismissed. The
// release's own `isMandatory` does not enter: the rule above decides.
export function decideOffer(current: string, offered: string, dismissed: unknown): OfferDecision {
  const order = compareVersions(offered, current);
  const mandatory = isMandatoryUpdate(current, offered);
  const needed = order === null || order > 0;
  return { show: needed && (mandatory || dismissed !== offered), mandatory };
}

export const kUpdateStates = ["downloading", "backing_up", "applying", "restarting"] as const;

export type ProgressBar =
  | { kind: "none" }
  | { kind: "indeterminate" }
  | { kind: "percent"; percent: number; bytesDone?: number; bytesTotal?: number };

export interface ProgressView {
  state: string;
  bar: ProgressBar;
  warning: string;
  error: string;
  // An attempt runs: Install stays disabled.
  running: boolean;
}

export const kIdleProgress: ProgressView = { state: "idle", bar: { kind: "none" }, warning: "", error: "", running: false };

// The view after one "update:progress" event. A warning, once it arrived, stays for the rest
// of the attempt even if a later event leaves it out.
export function applyProgress(view: ProgressView, status: update.UpdateStatus): ProgressView {
  const warning = status.warning || view.warning;
  if (status.state === "error") return { state: "error", bar: { kind: "none" }, warning, error: status.error ?? "", running: false };
  const running = (kUpdateStates as readonly string[]).includes(status.state);
  let bar: ProgressBar = { kind: "none" };
  if (status.state === "downloading") {
    if (status.bytesTotal === -1) bar = { kind: "indeterminate" };
    else {
      const total = status.bytesTotal && status.bytesTotal > 0 ? status.bytesTotal : undefined;
      const percent = total && status.bytesDone !== undefined ? (status.bytesDone / total) * 100 : status.progress;
      bar = { kind: "percent", percent: Math.max(0, Math.min(100, percent || 0)), bytesDone: status.bytesDone, bytesTotal: total };
    }
  } else if (running) {
    bar = { kind: "indeterminate" };
  }
  return { state: status.state, bar, warning, error: "", running };
}

// Keeps only the newest value and hands it over at most once per frame, however often
// values arrive.
export function perFrame<T>(deliver: (value: T) => void, schedule: (fn: () => void) => unknown = (fn) => requestAnimationFrame(fn)) {
  let latest: { value: T } | null = null;
  let scheduled = false;
  return (value: T) => {
    latest = { value };
    if (scheduled) return;
    scheduled = true;
    schedule(() => {
      scheduled = false;
      if (latest) deliver(latest.value);
      latest = null;
    });
  };
}

// Release notes as plain lines, one item each; blank lines dropped.
export function noteLines(notes: string | undefined): string[] {
  return (notes ?? "")
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

// The program's texts of an attempt that carry values, as translation keys with their
// values; any other text stays as the program wrote it.
const kValuedTexts: { pattern: RegExp; key: string; names: string[] }[] = [
  {
    pattern: /^the update to (.+) didn't start, so (.+) was put back$/s,
    key: "the update to {{to}} didn't start, so {{from}} was put back",
    names: ["to", "from"],
  },
  {
    pattern: /^The backup before the update failed: (.*)\. The update goes on; the earlier backups are kept\.$/s,
    key: "The backup before the update failed: {{reason}}. The update goes on; the earlier backups are kept.",
    names: ["reason"],
  },
];

export function attemptText(text: string): { text: string; values?: Record<string, string> } {
  for (const { pattern, key, names } of kValuedTexts) {
    const found = pattern.exec(text);
    if (found) return { text: key, values: Object.fromEntries(names.map((n, i) => [n, found[i + 1]])) };
  }
  return { text };
}
