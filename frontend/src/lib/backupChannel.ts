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
import type { Envelope } from "../bridge/types";
import { stationStore } from "../state/station";

export interface BackupRun {
  uuid: string;
  kind: string;
  origin: string;
  filePath: string;
  sizeBytes?: number;
  status: string;
  error?: string;
  createdAt: string;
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
// the operation's text, a refusal keeps its status and its error.
function readServerAnswer<T>(answer: ApiAnswer<T>, failure: string): ApiAnswer<T> {
  if (answer.status >= 200 && answer.status < 300) {
    if (answer.data === undefined || answer.data === null) return { status: 404, error: failure, message: answer.message };
    return { status: 200, data: answer.data, message: answer.message };
  }
  return { status: answer.status || 400, error: answer.error || answer.message || failure, message: answer.message };
}

async function viaChannel<T>(
  method: string,
  path: { verb: "GET" | "POST"; route: string },
  failure: string,
  deps: BackupChannelDeps,
): Promise<BackupAnswer<T>> {
  if (deps.stationIsServer()) {
    if (!deps.bound.includes(method)) return { status: 501, error: kNotAvailable, available: false };
    try {
      return { ...readEnvelope(await deps.call<Envelope<T>>(method), failure), available: true };
    } catch (e) {
      return { status: 400, error: e instanceof Error && e.message ? e.message : failure, available: true };
    }
  }
  const answer = path.verb === "GET" ? await deps.get<T>(path.route) : await deps.post<T>(path.route, {});
  return { ...readServerAnswer(answer, failure), available: true };
}

export const kListFailure = "Failed to load backup history";
export const kRunFailure = "Failed to run the backup";

// The backup history, newest first.
export function listBackupRuns(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<BackupRun[]>> {
  return viaChannel<BackupRun[]>("ListBackupRuns", { verb: "GET", route: "backup/runs" }, kListFailure, withDefaults(deps));
}

// A manual backup now; answers the run it made.
export function runBackupNow(deps?: Partial<BackupChannelDeps>): Promise<BackupAnswer<BackupRun>> {
  return viaChannel<BackupRun>("RunBackupNow", { verb: "POST", route: "backup/run" }, kRunFailure, withDefaults(deps));
}

// Whether this station can take `method` now: always on a workstation (the server answers),
// on the server station only when the program binds it.
export function backupMethodAvailable(method: "ListBackupRuns" | "RunBackupNow", deps?: Partial<BackupChannelDeps>): boolean {
  const d = withDefaults(deps);
  return !d.stationIsServer() || d.bound.includes(method);
}
