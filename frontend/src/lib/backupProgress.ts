// What the Backup section shows while a backup is being made. On the server station the
// program reports each step ("backup:progress"); on a workstation those events stay on the
// server, so only the operation's name and the time since it started are known.
import * as bridge from "../bridge";
import { createStore } from "../state/store";
import { kRestorePhaseTexts, restoreFraction } from "./restoreQuestion";

export type BackupOperation = "backup" | "transferable" | "restore";

export interface ProgressEvent {
  operation: string;
  backupUuid: string;
  phase: string;
  bytesDone: number;
  bytesTotal: number;
  error?: string;
}

export interface Progress {
  operation: BackupOperation;
  // The run the events are about; "" until the first event names it.
  backupUuid: string;
  phase: string | null;
  // 0 to 1, or null while the total is unknown (the bar then moves without a value).
  fraction: number | null;
  error: string | null;
}

// The phases of a backup in the order they come, with the text each shows.
export const kPhaseTexts: Record<string, string> = {
  snapshot: "Copying the database",
  checking: "Checking the copy",
  bundling: "Writing the backup file",
  choosing: "Choosing where to save the file",
  copying: "Saving the backup file",
  cancelled: "Cancelled",
  done: "Finished",
  error: "The backup failed",
};

export const kOperationTexts: Record<BackupOperation, string> = {
  backup: "Backing up the clinic",
  transferable: "Making a transferable backup",
  restore: "Restoring a backup",
};

// The text of `phase` for `operation`.
export function phaseText(operation: BackupOperation, phase: string): string {
  const texts = operation === "restore" ? kRestorePhaseTexts : kPhaseTexts;
  return texts[phase] ?? phase;
}

export function startProgress(operation: BackupOperation): Progress {
  return { operation, backupUuid: "", phase: null, fraction: null, error: null };
}

function asEvent(data: unknown): ProgressEvent | null {
  if (!data || typeof data !== "object") return null;
  const e = data as Partial<ProgressEvent>;
  if (typeof e.operation !== "string" || typeof e.phase !== "string") return null;
  return {
    operation: e.operation,
    backupUuid: typeof e.backupUuid === "string" ? e.backupUuid : "",
    phase: e.phase,
    bytesDone: typeof e.bytesDone === "number" ? e.bytesDone : 0,
    bytesTotal: typeof e.bytesTotal === "number" ? e.bytesTotal : -1,
    ...(typeof e.error === "string" && e.error ? { error: e.error } : {}),
  };
}

// The state after one event. Events of another operation, or of another run once this one
// is known (a scheduled backup may run beside the user's), leave it as it was.
export function readProgress(current: Progress, data: unknown): Progress {
  const e = asEvent(data);
  if (!e || e.operation !== current.operation) return current;
  if (current.backupUuid && e.backupUuid && e.backupUuid !== current.backupUuid) return current;
  const fraction =
    e.bytesTotal > 0
      ? Math.min(1, Math.max(0, e.bytesDone / e.bytesTotal))
      : e.phase === "done"
        ? 1
        : current.operation === "restore"
          ? restoreFraction(e.phase)
          : null;
  return {
    operation: current.operation,
    backupUuid: current.backupUuid || e.backupUuid,
    phase: e.phase,
    fraction,
    error: e.phase === "error" ? (e.error ?? phaseText(current.operation, "error")) : null,
  };
}

// The operation running from this window, if any: the buttons that would start another
// backup or a restore are disabled meanwhile.
export const backupBusyStore = createStore<{ progress: Progress | null; startedAt: number }>({ progress: null, startedAt: 0 });

export function backupBusy(): boolean {
  return backupBusyStore.get().progress !== null;
}

// Hands `draw` the newest value at most once per frame, however often values come.
export function frameThrottle<T>(
  draw: (value: T) => void,
  nextFrame: (fn: () => void) => unknown = (fn) => requestAnimationFrame(fn),
): { push: (value: T) => void; cancel: () => void } {
  let latest: { value: T } | null = null;
  let scheduled = false;
  let cancelled = false;
  return {
    push(value) {
      latest = { value };
      if (scheduled || cancelled) return;
      scheduled = true;
      nextFrame(() => {
        scheduled = false;
        if (cancelled || !latest) return;
        const { value: v } = latest;
        latest = null;
        draw(v);
      });
    },
    cancel() {
      cancelled = true;
    },
  };
}

// Whole seconds since `startedAt`, as "m:ss".
export function elapsedText(startedAt: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export interface ProgressDeps {
  on: (event: string, fn: (data: unknown) => void) => () => void;
  nextFrame?: (fn: () => void) => unknown;
  now?: () => number;
}

// Runs `work` as this window's one backup operation: nothing when one already runs (null),
// else the busy state from start to answer, fed by the program's events when `listen` (the
// server station) and redrawn at most once per frame.
export async function withProgress<T>(
  operation: BackupOperation,
  listen: boolean,
  work: () => Promise<T>,
  deps: ProgressDeps = { on: bridge.on },
): Promise<T | null> {
  if (backupBusy()) return null;
  let current = startProgress(operation);
  backupBusyStore.set({ progress: current, startedAt: (deps.now ?? Date.now)() });
  const redraw = frameThrottle<Progress>((p) => {
    if (backupBusyStore.get().progress) backupBusyStore.set({ progress: p });
  }, deps.nextFrame);
  const off = listen
    ? deps.on("backup:progress", (data) => {
        current = readProgress(current, data);
        redraw.push(current);
      })
    : () => undefined;
  try {
    return await work();
  } finally {
    off();
    redraw.cancel();
    backupBusyStore.set({ progress: null });
  }
}
