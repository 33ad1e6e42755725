import { describe, expect, it } from "vitest";
import { readProgress, startProgress } from "./backupProgress";
import { detailsFromDescription, detailsFromRun, readIncident, timeAgo } from "./restoreQuestion";

const kRun = {
  uuid: "r1",
  kind: "manual",
  origin: "local",
  filePath: "/data/backups/norvessa-backup-1.zip",
  sizeBytes: 10,
  status: "completed",
  createdAt: "2026-12-16T09:00:00.000000000Z",
  stationName: "reception-pc",
  snapshotCounts: { appointments: 7, patients: 12, payments: 3, consultations: 5, prescriptions: 4 },
};
const kFile = { path: "/media/usb/b.zip", createdAt: "2026-12-01T08:00:00.000Z", kind: "transferable", madeHere: true, recoverable: true };

describe("the restore question's details", () => {
  it("lists a run's counts in the question's order, whatever order the backup gave", () => {
    const d = detailsFromRun(kRun);
    expect(d).toMatchObject({ path: kRun.filePath, kind: "manual", stationName: "reception-pc", action: "restore" });
    expect(d.counts).toEqual([
      { table: "patients", count: 12 },
      { table: "appointments", count: 7 },
      { table: "consultations", count: 5 },
      { table: "prescriptions", count: 4 },
      { table: "payments", count: 3 },
    ]);
  });

  it.each([
    ["no counts at all", {}, null],
    ["an empty count object", { snapshotCounts: {} }, null],
    ["only tables the question does not list", { snapshotCounts: { drugs: 900 } }, null],
    ["a table whose count failed is left out", { snapshotCounts: { patients: 2, appointments: 0 } }, [{ table: "patients", count: 2 }, { table: "appointments", count: 0 }]],
  ])("a description with %s", (_name, extra, counts) => {
    expect(detailsFromDescription({ ...kFile, ...extra }).counts).toEqual(counts);
  });

  it.each([
    ["named", { stationName: "cabinet-pc" }, "cabinet-pc"],
    ["missing", {}, null],
    ["empty", { stationName: "" }, null],
  ])("the computer %s", (_name, extra, station) => {
    expect(detailsFromDescription({ ...kFile, ...extra }).stationName).toBe(station);
    expect(detailsFromRun({ ...kRun, stationName: undefined, ...extra }).stationName).toBe(station);
  });

  it.each([
    [true, true, "restore"],
    [true, false, "restore"],
    [false, true, "recover"],
    [false, false, "none"],
  ])("made here %s, carrying keys %s: %s", (madeHere, recoverable, action) => {
    expect(detailsFromDescription({ ...kFile, madeHere, recoverable }).action).toBe(action);
  });

  it("says how long ago in the largest whole unit, in the user's language", () => {
    const now = Date.parse("2026-12-16T12:00:00.000Z");
    expect(timeAgo("2026-12-13T11:00:00.000000000Z", now, "en")).toBe("3 days ago");
    expect(timeAgo("2026-12-16T09:30:00.000Z", now, "fr")).toBe("il y a 2 heures");
    expect(timeAgo("2026-12-16T11:59:40.000Z", now, "en")).toBe("this minute");
    expect(timeAgo("not a time", now, "en")).toBe("");
  });
});

describe("a restore that stopped", () => {
  it.each([
    ["uploads", { present: true, kind: "uploads", error: "disk full" }, { kind: "uploads", error: "disk full", canRetry: true }],
    ["an older file without kind", { present: true, error: "disk full" }, { kind: "uploads", error: "disk full", canRetry: true }],
    ["not applied", { present: true, kind: "not_applied", error: "the staged backup changed" }, { kind: "not_applied", error: "the staged backup changed", canRetry: false }],
    ["a kind this version does not know", { present: true, kind: "later" }, { kind: "later", error: "", canRetry: false }],
  ])("%s", (_name, incident, view) => {
    expect(readIncident(incident)).toEqual(view);
  });

  it("shows nothing when none is present", () => {
    expect(readIncident({ present: false, kind: "uploads" })).toBeNull();
    expect(readIncident(null)).toBeNull();
  });
});

describe("a restore's progress", () => {
  const event = (phase: string, operation = "restore") => ({ operation, backupUuid: "b1", phase, bytesDone: 0, bytesTotal: -1 });

  it("moves the bar a step with each phase and ignores the rollback backup's own events", () => {
    let p = startProgress("restore");
    const seen: (number | null)[] = [];
    for (const phase of ["checking", "backing_up", "staging", "restarting"]) {
      p = readProgress(p, event(phase));
      seen.push(p.fraction);
      p = readProgress(p, { ...event("bundling", "backup"), backupUuid: "rollback", bytesDone: 5, bytesTotal: 10 });
    }
    expect(seen).toEqual([0.25, 0.5, 0.75, 1]);
    expect(p.phase).toBe("restarting");
  });

  it("reads an error phase as the restore's failure", () => {
    const p = readProgress(readProgress(startProgress("restore"), event("checking")), event("error"));
    expect(p.error).toBe("The restore was not scheduled");
  });
});
