// What the restore places show, read from the program's records: the details of the backup
// the user is about to put back, what a bundle from another computer allows, and a restore
// that did not complete.
import type { BackupFileDescription, BackupRun, RestoreIncident } from "./backupChannel";
import { locale } from "./format";

// The tables a backup counts, in the order the question lists them.
export const kCountTables = ["patients", "appointments", "consultations", "prescriptions", "payments"] as const;
export const kCountLabels: Record<(typeof kCountTables)[number], string> = {
  patients: "Patients",
  appointments: "Appointments",
  consultations: "Consultations",
  prescriptions: "Prescriptions",
  payments: "Payments",
};

// What the user can do with a backup file.
//   restore: it is this station's own;
//   recover: made on another computer, it carries the keys this station's account opens;
//   none:    made on another computer without them, nothing here can open it.
export type RestoreAction = "restore" | "recover" | "none";

export interface RestoreDetails {
  path: string;
  createdAt: string;
  kind: string;
  stationName: string | null;
  // Only the tables the backup counted; null when it counted none (an older bundle).
  counts: { table: (typeof kCountTables)[number]; count: number }[] | null;
  action: RestoreAction;
}

function countsOf(counts: Record<string, number> | undefined): RestoreDetails["counts"] {
  if (!counts) return null;
  const listed = kCountTables.filter((table) => typeof counts[table] === "number").map((table) => ({ table, count: counts[table] }));
  return listed.length > 0 ? listed : null;
}

type Described = Pick<BackupRun, "createdAt" | "kind" | "stationName" | "snapshotCounts">;

function detailsOf(path: string, d: Described, action: RestoreAction): RestoreDetails {
  return { path, createdAt: d.createdAt, kind: d.kind, stationName: d.stationName || null, counts: countsOf(d.snapshotCounts), action };
}

// A listed backup is this station's own: its catalog holds it.
export function detailsFromRun(run: BackupRun): RestoreDetails {
  return detailsOf(run.filePath, run, "restore");
}

export function detailsFromDescription(d: BackupFileDescription): RestoreDetails {
  return detailsOf(d.path, d, d.madeHere ? "restore" : d.recoverable ? "recover" : "none");
}

const kUnits: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 24 * 3600],
  ["month", 30 * 24 * 3600],
  ["week", 7 * 24 * 3600],
  ["day", 24 * 3600],
  ["hour", 3600],
  ["minute", 60],
];

// How long ago `instant` was, in the largest whole unit ("3 days ago", "il y a 3 jours");
// "" when it does not read as a time.
export function timeAgo(instant: string, now: number, language?: string): string {
  const at = new Date(instant).getTime();
  if (Number.isNaN(at)) return "";
  const seconds = Math.max(0, Math.round((now - at) / 1000));
  const format = new Intl.RelativeTimeFormat(locale(language), { numeric: "auto" });
  for (const [unit, size] of kUnits) {
    if (seconds >= size) return format.format(-Math.floor(seconds / size), unit);
  }
  return format.format(0, "minute");
}

export interface IncidentView {
  // "uploads": the database came back but the images did not; "not_applied": nothing was
  // restored; another kind is shown by its error alone.
  kind: string;
  error: string;
  // Only an incomplete image restore can be tried again; a restore that never happened
  // is withdrawn by dismissing it.
  canRetry: boolean;
}

// The incident to show, or null. A file written before incidents had kinds is about the
// images.
export function readIncident(incident: RestoreIncident | null | undefined): IncidentView | null {
  if (!incident?.present) return null;
  const kind = incident.kind || "uploads";
  return { kind, error: incident.error ?? "", canRetry: kind === "uploads" };
}

// The steps a restore's preparation reports, in order, with the text each shows; the bar
// stands at the share of steps begun, since the program gives no byte counts for them.
export const kRestorePhases = ["checking", "backing_up", "staging", "restarting"] as const;
export const kRestorePhaseTexts: Record<string, string> = {
  checking: "Checking the backup",
  backing_up: "Backing up the current data",
  staging: "Preparing the restore",
  restarting: "Norvessa is restarting to finish the restore",
  error: "The restore was not scheduled",
};

export function restoreFraction(phase: string): number | null {
  const at = (kRestorePhases as readonly string[]).indexOf(phase);
  return at < 0 ? null : (at + 1) / kRestorePhases.length;
}
