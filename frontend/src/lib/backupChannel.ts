// Backups run where the clinic's records are. On the station whose clinic server runs, the
// interface calls the program's backup methods directly; on a workstation it asks the
// server through its backup paths. Either way the caller reads one kind of answer: status
// 200 with `data`, 404 with the operation's own failure text when a method succeeded
// without `data`, or 400 with the method's error (or that text) when it failed.
//
// A station runs one version of the program, and a version that lacks a backup method
// cannot be asked for it: such an operation reads as not available and calls nothing.
import { api, type ApiAnswer } from "../api/client";
import * as bridge from "../bridge";
import { boundMethodNames } from "../bridge/generated";
import type { backup } from "../bridge/generated";
import type { Envelope } from "../bridge/types";
import { stationStore } from "../state/station";
import { secretValue } from "./stores";

export interface BackupRun {
  uuid: string;
  kind: string;
  origin: string;
  filePath: string;
  sizeBytes?: number;
  status: string;
  error?: string;
  createdAt: string;
  // The computer that made it (its host name), when the bundle names one.
  stationName?: string;
  databaseSha256?: string;
  snapshotCounts?: Record<string, number>;
  restoredAt?: string;
}

export const kNotAvailable = "Not available yet";

// `available` false: this program has no such method; nothing was called.
export type BackupAnswer<T> = ApiAnswer<T> & { available: boolean };

export interface BackupChannelDeps {
  // The methods this program binds.
  bound: readonly string[];
  // Whether this station's own clinic server is running.
  stationIsServer: () => boolean;
  call: <T>(method: string, ...args: unknown[]) => Promise<T>;
  get: <T>(path: string) => Promise<ApiAnswer<T>>;
  post: <T>(path: string, body: unknown) => Promise<ApiAnswer<T>>;
  // The signed-in employee's token, which the methods that need an administrator take.
  accessToken: () => Promise<string | null>;
}

const kDefaultDeps: BackupChannelDeps = {
  bound: boundMethodNames,
  stationIsServer: () => {
    const s = stationStore.get();
    return s.stationIsServer && s.isServerRunning;
  },
  call: (method, ...args) => bridge.call(method, ...args),
  get: (path) => api.Get(path),
  post: (path, body) => api.Post(path, body),
  accessToken: () => secretValue("accessToken"),
};

function withDefaults(deps?: Partial<BackupChannelDeps>): BackupChannelDeps {
  return { ...kDefaultDeps, ...(deps ?? {}) };
}

// A bound method's envelope as a server answer.
export function readEnvelope<T>(envelope: Envelope<T> | null | undefined, failure: string): ApiAnswer<T> {
  if (!envelope || typeof envelope !== "object") return { status: 400, error: failure };
  if (!envelope.success) return { status: 400, error: envelope.error || failure, message: envelope.message };
  if (envelope.data === undefined || envelope.data === null) return { status: 404, error: failure, message: envelope.message };
  return { status: 200, data: envelope.data, message: envelope.message };
}

// A server path's answer read the same way: an accepted answer without `data` is a 404 with
// the operation's text, a refusal keeps its status and its error. The backup routes answer
// 200 with the method's envelope whatever its outcome, and the relay keeps no `success`:
// a 200 that carries an `error` is the method's refusal.
function readServerAnswer<T>(answer: ApiAnswer<T>, failure: string): ApiAnswer<T> {
  if (answer.status >= 200 && answer.status < 300 && answer.error) {
    return { status: 400, error: answer.error, message: answer.message };
  }
  if (answer.status >= 200 && answer.status < 300) {
    if (answer.data === undefined || answer.data === null) return { status: 404, error: failure, message: answer.message };
    return { status: 200, data: answer.data, message: answer.message };
  }
  return { status: answer.status || 400, error: answer.error || answer.message || failure, message: answer.message };
}

// One operation's two roads: on the server station the bound method with `args` (the
// employee's token first when `withToken`), elsewhere the server's path with `body`.
interface Operation {
  method: string;
  verb: "GET" | "POST";
  route: string;
  failure: string;
  args?: unknown[];
  withToken?: boolean;
  body?: Record<string, unknown>;
}

async function callBound<T>(op: Pick<Operation, "method" | "failure">, args: unknown[], deps: BackupChannelDeps): Promise<BackupAnswer<T>> {
  if (!deps.bound.includes(op.method)) return { status: 501, error: kNotAvailable, available: false };
  try {
    return { ...readEnvelope(await deps.call<Envelope<T>>(op.method, ...args), op.failure), available: true };
  } catch (e) {
    return { status: 400, error: e instanceof Error && e.message ? e.message : op.failure, available: true };
  }
}

async function viaChannel<T>(op: Operation, deps: BackupChannelDeps): Promise<BackupAnswer<T>> {
  if (deps.stationIsServer()) {
    if (!deps.bound.includes(op.method)) return { status: 501, error: kNotAvailable, available: false };
    const args = op.withToken ? [(await deps.accessToken()) ?? "", ...(op.args ?? [])] : (op.args ?? []);
    return callBound<T>(op, args, deps);
  }
  const answer = op.verb === "GET" ? await deps.get<T>(op.route) : await deps.post<T>(op.route, op.body ?? {});
  return { ...readServerAnswer(answer, op.failure), available: true };
}

export const kListFailure = "Failed to load backup history";
export const kRunFailure = "Failed to run the backup";

// The backup history, newest first.
export function listBackupRuns(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<BackupRun[]>> {
  return viaChannel<BackupRun[]>({ method: "ListBackupRuns", verb: "GET", route: "backup/runs", failure: kListFailure }, withDefaults(deps));
}

// A manual backup now; answers the run it made.
export function runBackupNow(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<BackupRun>> {
  return viaChannel<BackupRun>({ method: "RunBackupNow", verb: "POST", route: "backup/run", failure: kRunFailure }, withDefaults(deps));
}

export const kTransferableFailure = "Failed to make the transferable backup";
export const kNagDaysLoadFailure = "Failed to load the reminder period";
export const kNagDaysSaveFailure = "Failed to save the reminder period";

// A transferable backup, confirmed with the administrator's password; answers the path it
// was saved at ("" when the save was cancelled). The password goes into this one call only.
export function generateTransferableBackup(password: string, deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return viaChannel<string>(
    { method: "GenerateTransferableBackup", verb: "POST", route: "backup/transferable", failure: kTransferableFailure, withToken: true, args: [password], body: { password } },
    withDefaults(deps),
  );
}

// The transferable backup's reminder period, in days.
export function getNagDays(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<number>> {
  return viaChannel<number>({ method: "GetTransferableBackupNagDays", verb: "GET", route: "backup/nag-days", failure: kNagDaysLoadFailure }, withDefaults(deps));
}

export function setNagDays(days: number, deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<number>> {
  return viaChannel<number>(
    { method: "SetTransferableBackupNagDays", verb: "POST", route: "backup/nag-days", failure: kNagDaysSaveFailure, withToken: true, args: [days], body: { days } },
    withDefaults(deps),
  );
}

// The secondary folder is the station's own: its methods are called on every station.
export interface SecondaryFolder {
  folder: string;
  // The last copy into it since the program started, and its failure when it failed.
  lastMirrorAt?: string;
  lastMirrorError?: string;
}

export const kFolderLoadFailure = "Failed to load the secondary backup folder";
export const kFolderSetFailure = "Failed to save the folder";
export const kFolderClearFailure = "Failed to clear the folder";

export async function getSecondaryFolder(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<SecondaryFolder>> {
  const d = withDefaults(deps);
  if (!d.bound.includes("GetSecondaryBackupFolder")) return { status: 501, error: kNotAvailable, available: false };
  try {
    const answer = await d.call<Envelope<string> & { lastMirrorAt?: string; lastMirrorError?: string }>("GetSecondaryBackupFolder");
    const read = readEnvelope<string>(answer, kFolderLoadFailure);
    if (read.status !== 200) return { ...read, data: undefined, available: true };
    const folder: SecondaryFolder = { folder: read.data ?? "" };
    if (answer.lastMirrorAt) folder.lastMirrorAt = answer.lastMirrorAt;
    if (answer.lastMirrorError) folder.lastMirrorError = answer.lastMirrorError;
    return { status: 200, data: folder, message: read.message, available: true };
  } catch (e) {
    return { status: 400, error: e instanceof Error && e.message ? e.message : kFolderLoadFailure, available: true };
  }
}

// `folder` empty: the folder picker asks (the program's window); a path: the page named it.
export function pickSecondaryFolder(folder: string, deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return callBound<string>({ method: "PickSecondaryBackupFolder", failure: kFolderSetFailure }, [folder], withDefaults(deps));
}

export function clearSecondaryFolder(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return callBound<string>({ method: "ClearSecondaryBackupFolder", failure: kFolderClearFailure }, [], withDefaults(deps));
}

// Restores act on the station's own database: every station calls its own program. A
// listed backup is the exception, since the history a workstation shows is the server's:
// its paths mean nothing to the workstation's own catalog, so only the server station
// offers to restore one (historyRestoreAllowed).
export type BackupFileDescription = backup.BackupFileDescription;
export type RestoreIncident = backup.RestoreIncident;

export const kRestoreFailure = "Failed to schedule the restore";
export const kDescribeFailure = "Failed to read the backup file";
export const kIncidentFailure = "Failed to check for a pending restore issue";
export const kRetryFailure = "Still couldn't restore the uploads";
export const kDismissFailure = "Failed to dismiss the notice";

// A listed backup, by its path in this station's catalog.
export function restoreFromBackup(path: string, deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return callBound<string>({ method: "RestoreFromBackup", failure: kRestoreFailure }, [path], withDefaults(deps));
}

// `path` empty: the program's open dialog asks; a path: the page named it (browser mode,
// or the file the user was just shown).
export function pickAndRestoreBackupFile(path: string, deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return callBound<string>({ method: "PickAndRestoreBackupFile", failure: kRestoreFailure }, [path || null], withDefaults(deps));
}

export function pickAndRecoverBackupFile(path: string, deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return callBound<string>({ method: "PickAndRecoverBackupFile", failure: kRestoreFailure }, [path || null], withDefaults(deps));
}

// What a bundle holds. A dialog the user closed answers success without a description:
// status 204, and nothing else happens.
export async function describeBackupFile(path: string, deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<BackupFileDescription>> {
  const d = withDefaults(deps);
  if (!d.bound.includes("DescribeBackupFile")) return { status: 501, error: kNotAvailable, available: false };
  try {
    const envelope = await d.call<Envelope<BackupFileDescription>>("DescribeBackupFile", path || null);
    if (envelope && typeof envelope === "object" && envelope.success && !envelope.data) {
      return { status: 204, message: envelope.message, available: true };
    }
    return { ...readEnvelope(envelope, kDescribeFailure), available: true };
  } catch (e) {
    return { status: 400, error: e instanceof Error && e.message ? e.message : kDescribeFailure, available: true };
  }
}

export function getPendingRestoreIncident(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<RestoreIncident>> {
  return callBound<RestoreIncident>({ method: "GetPendingRestoreIncident", failure: kIncidentFailure }, [], withDefaults(deps));
}

export function retryRestoreUploads(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return callBound<string>({ method: "RetryRestoreUploads", failure: kRetryFailure }, [], withDefaults(deps));
}

export function dismissRestoreIncident(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<string>> {
  return callBound<string>({ method: "DismissRestoreIncident", failure: kDismissFailure }, [], withDefaults(deps));
}

// Whether the history offers to restore its entries: on the server station, when the
// program binds the method.
export function historyRestoreAllowed(deps?: Partial<BackupChannelDeps>): boolean {
  const d = withDefaults(deps);
  return d.stationIsServer() && d.bound.includes("RestoreFromBackup");
}

export type BackupMethod =
  | "ListBackupRuns"
  | "RunBackupNow"
  | "GenerateTransferableBackup"
  | "GetTransferableBackupNagDays"
  | "SetTransferableBackupNagDays";

// Whether this station can take `method` now: always on a workstation (the server answers),
// on the server station only when the program binds it.
export function backupMethodAvailable(method: BackupMethod, deps?: Partial<BackupChannelDeps>): boolean {
  const d = withDefaults(deps);
  return !d.stationIsServer() || d.bound.includes(method);
}

// Whether this program binds a station-local backup method (the secondary folder's).
export function localMethodAvailable(method: string, deps?: Partial<BackupChannelDeps>): boolean {
  return withDefaults(deps).bound.includes(method);
}
