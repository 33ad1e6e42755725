import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../bridge";
import { stationStore } from "../state/station";
import { fakeProgram, type Handler } from "../testing/dom";
import {
  clearSecondaryFolder,
  describeBackupFile,
  generateTransferableBackup,
  historyRestoreAllowed,
  getNagDays,
  getSecondaryFolder,
  kListFailure,
  kNagDaysLoadFailure,
  kNotAvailable,
  kRunFailure,
  listBackupRuns,
  pickSecondaryFolder,
  restoreFromBackup,
  runBackupNow,
  setNagDays,
  type BackupChannelDeps,
} from "./backupChannel";

const kRun = { uuid: "0190a0b0-0000-7000-8000-0000000000b1", kind: "manual", origin: "local", filePath: "/b/1.nvb", sizeBytes: 42, status: "completed", createdAt: "2026-12-16T05:00:00.000000000Z" };
const kBoth = ["ListBackupRuns", "RunBackupNow"];

function asServerStation(isServer: boolean) {
  stationStore.set({
    stationIsServer: isServer,
    isServerRunning: isServer,
    server: { server_id: "s", address: "10.0.0.5:14678", port: 14678, host: "10.0.0.5", version: "", last_seen: "", is_online: true },
  });
}

afterEach(() => {
  setBridge(null);
  asServerStation(false);
});

describe("on the station whose server runs, the bound method answers", () => {
  it.each<[string, () => unknown, { status: number; data?: unknown; error?: string }]>([
    ["a list", () => ({ success: true, message: "Backup history retrieved successfully", data: [kRun] }), { status: 200, data: [kRun] }],
    ["an empty list", () => ({ success: true, data: [] }), { status: 200, data: [] }],
    ["success without data", () => ({ success: true, message: "ok" }), { status: 404, error: kListFailure }],
    ["success with null data", () => ({ success: true, data: null }), { status: 404, error: kListFailure }],
    ["a failure with its error", () => ({ success: false, error: "catalog unreadable", data: [] }), { status: 400, error: "catalog unreadable" }],
    ["a failure without an error", () => ({ success: false }), { status: 400, error: kListFailure }],
    ["no envelope at all", () => null, { status: 400, error: kListFailure }],
    [
      "a thrown error",
      () => {
        throw new Error("disk gone");
      },
      { status: 400, error: "disk gone" },
    ],
  ])("%s", async (_name, answer, expected) => {
    asServerStation(true);
    const program = fakeProgram({ ListBackupRuns: answer as Handler });
    const got = await listBackupRuns({ bound: kBoth });
    expect(got).toMatchObject({ ...expected, available: true });
    if (expected.status !== 200) expect(got.data).toBeUndefined();
    expect(program.called("ListBackupRuns")).toHaveLength(1);
    expect(program.called("MakeGetRequest")).toHaveLength(0);
  });

  it("runs a backup through its method and reads a failure with the run's own text", async () => {
    asServerStation(true);
    const program = fakeProgram({ RunBackupNow: () => ({ success: true, data: kRun }) });
    expect(await runBackupNow({ bound: kBoth })).toMatchObject({ status: 200, data: kRun });
    fakeProgram({ RunBackupNow: () => ({ success: true }) });
    expect(await runBackupNow({ bound: kBoth })).toMatchObject({ status: 404, error: kRunFailure });
    expect(program.called("MakePostRequest")).toHaveLength(0);
  });
});

describe("a method the program does not bind", () => {
  it.each([
    ["listing", () => listBackupRuns({ bound: ["RunBackupNow"] })],
    ["running", () => runBackupNow({ bound: ["ListBackupRuns"] })],
  ])("%s reads as not available and calls nothing", async (_name, op) => {
    asServerStation(true);
    const program = fakeProgram({ ListBackupRuns: () => ({ success: true, data: [] }), RunBackupNow: () => ({ success: true, data: kRun }) });
    const got = await op();
    expect(got).toMatchObject({ available: false, error: kNotAvailable });
    expect(got.status).not.toBe(200);
    expect(program.calls).toEqual([]);
  });
});

describe("on a workstation, the server's backup paths", () => {
  const headers = { serverAuthToken: "station-token", accessToken: "employee-token" };

  it.each<[string, () => Promise<unknown>, string, string, unknown, { status: number; data?: unknown; error?: string; message?: string }]>([
    ["the history", () => listBackupRuns({ bound: [] }), "MakeGetRequest", "backup/runs", { status: 200, data: [kRun] }, { status: 200, data: [kRun] }],
    ["a run", () => runBackupNow({ bound: [] }), "MakePostRequest", "backup/run", { status: 200, data: kRun }, { status: 200, data: kRun }],
    ["an accepted answer without data", () => listBackupRuns({ bound: kBoth }), "MakeGetRequest", "backup/runs", { status: 200 }, { status: 404, error: kListFailure }],
    ["a refusal", () => runBackupNow({ bound: kBoth }), "MakePostRequest", "backup/run", { status: 403, error: "Admin role required" }, { status: 403, error: "Admin role required" }],
    [
      "a failed run inside the route's 200",
      () => runBackupNow({ bound: kBoth }),
      "MakePostRequest",
      "backup/run",
      { status: 200, message: "Failed to bundle the backup", error: "disk full", data: { uuid: "", kind: "", status: "" } },
      { status: 400, message: "Failed to bundle the backup", error: "disk full" },
    ],
    ["a path this server lacks", () => listBackupRuns({ bound: kBoth }), "MakeGetRequest", "backup/runs", { status: 404, error: "not found" }, { status: 404, error: "not found" }],
  ])("%s", async (_name, op, relay, route, answer, expected) => {
    asServerStation(false);
    const program = fakeProgram({ [relay]: () => answer, ListBackupRuns: () => ({ success: true, data: [] }), RunBackupNow: () => ({ success: true, data: kRun }) }, new Map(Object.entries(headers)));
    expect(await op()).toMatchObject({ ...expected, available: true });
    const sent = program.called(relay);
    expect(sent).toHaveLength(1);
    expect(sent[0].args[0]).toBe(`https://10.0.0.5:14678/api/v1/${route}`);
    expect(program.called("ListBackupRuns")).toHaveLength(0);
    expect(program.called("RunBackupNow")).toHaveLength(0);
  });
});

describe("the transferable backup, its reminder period and the secondary folder", () => {
  const kAll = ["GenerateTransferableBackup", "GetTransferableBackupNagDays", "SetTransferableBackupNagDays", "GetSecondaryBackupFolder", "PickSecondaryBackupFolder", "ClearSecondaryBackupFolder"];
  const secrets = () => new Map(Object.entries({ serverAuthToken: "station-token", accessToken: "employee-token" }));

  it.each<[string, (d: Partial<BackupChannelDeps>) => Promise<unknown>, string, unknown[], unknown, { status: number; data?: unknown; error?: string }]>([
    ["a saved transferable backup", (d) => generateTransferableBackup("s3cret!", d), "GenerateTransferableBackup", ["employee-token", "s3cret!"], { success: true, message: "Transferable backup saved", data: "/home/a/t.zip" }, { status: 200, data: "/home/a/t.zip" }],
    ["a cancelled save", (d) => generateTransferableBackup("s3cret!", d), "GenerateTransferableBackup", ["employee-token", "s3cret!"], { success: true, message: "Cancelled", data: "" }, { status: 200, data: "" }],
    ["a wrong password", (d) => generateTransferableBackup("nope", d), "GenerateTransferableBackup", ["employee-token", "nope"], { success: false, message: "Incorrect password", error: "incorrect password", data: "" }, { status: 400, error: "incorrect password" }],
    ["the period", (d) => getNagDays(d), "GetTransferableBackupNagDays", [], { success: true, data: 30 }, { status: 200, data: 30 }],
    ["a new period", (d) => setNagDays(45, d), "SetTransferableBackupNagDays", ["employee-token", 45], { success: true, data: 45 }, { status: 200, data: 45 }],
    ["a period refused", (d) => setNagDays(45, d), "SetTransferableBackupNagDays", ["employee-token", 45], { success: false, message: "Admin role required", error: "forbidden" }, { status: 400, error: "forbidden" }],
    ["a period answered without data", (d) => getNagDays(d), "GetTransferableBackupNagDays", [], { success: true }, { status: 404, error: kNagDaysLoadFailure }],
    ["a folder named by the page", (d) => pickSecondaryFolder("/media/usb", d), "PickSecondaryBackupFolder", ["/media/usb"], { success: true, data: "/media/usb" }, { status: 200, data: "/media/usb" }],
    ["the folder cleared", (d) => clearSecondaryFolder(d), "ClearSecondaryBackupFolder", [], { success: true, data: "" }, { status: 200, data: "" }],
  ])("on the server station, %s goes to the bound method", async (_name, op, method, args, answer, expected) => {
    asServerStation(true);
    const program = fakeProgram({ [method]: () => answer }, secrets());
    expect(await op({ bound: kAll })).toMatchObject({ ...expected, available: true });
    expect(program.called(method).map((c) => c.args)).toEqual([args]);
    expect(program.called("MakePostRequest")).toHaveLength(0);
    expect(program.called("MakeGetRequest")).toHaveLength(0);
  });

  it.each<[string, () => Promise<unknown>, string, string, unknown, unknown, { status: number; data?: unknown; error?: string }]>([
    ["a transferable backup", () => generateTransferableBackup("s3cret!"), "MakePostRequest", "backup/transferable", { password: "s3cret!" }, { status: 200, data: "/srv/t.zip" }, { status: 200, data: "/srv/t.zip" }],
    ["the period", () => getNagDays(), "MakeGetRequest", "backup/nag-days", undefined, { status: 200, data: 30 }, { status: 200, data: 30 }],
    ["a new period", () => setNagDays(45), "MakePostRequest", "backup/nag-days", { days: 45 }, { status: 200, data: 45 }, { status: 200, data: 45 }],
    ["a server without the maker", () => generateTransferableBackup("x"), "MakePostRequest", "backup/transferable", { password: "x" }, { status: 503, error: "Backups aren't available on this server yet" }, { status: 503, error: "Backups aren't available on this server yet" }],
  ])("on a workstation, %s goes to the server's path with the employee's token", async (_name, op, relay, route, body, answer, expected) => {
    asServerStation(false);
    const program = fakeProgram({ [relay]: () => answer }, secrets());
    expect(await op()).toMatchObject({ ...expected, available: true });
    const sent = program.called(relay);
    expect(sent).toHaveLength(1);
    expect(sent[0].args[0]).toBe(`https://10.0.0.5:14678/api/v1/${route}`);
    const headers = (relay === "MakePostRequest" ? sent[0].args[2] : sent[0].args[1]) as Record<string, string>;
    expect(headers["X-USER-TOKEN"]).toBe("Bearer employee-token");
    if (body !== undefined) expect(sent[0].args[1]).toEqual(body);
    for (const m of kAll) expect(program.called(m)).toHaveLength(0);
  });

  it("reads the folder with the last copy's outcome beside it", async () => {
    fakeProgram({ GetSecondaryBackupFolder: () => ({ success: true, data: "/media/usb", lastMirrorAt: "2026-12-16T10:00:00.000Z", lastMirrorError: "disk full" }) });
    expect(await getSecondaryFolder()).toMatchObject({ status: 200, data: { folder: "/media/usb", lastMirrorAt: "2026-12-16T10:00:00.000Z", lastMirrorError: "disk full" } });
    fakeProgram({ GetSecondaryBackupFolder: () => ({ success: true, data: "" }) });
    expect(await getSecondaryFolder()).toMatchObject({ status: 200, data: { folder: "" } });
  });

  it.each([
    ["the transferable backup", () => generateTransferableBackup("p", { bound: [] }), true],
    ["the period", () => getNagDays({ bound: [] }), true],
    ["a new period", () => setNagDays(3, { bound: [] }), true],
    ["the folder, on any station", () => getSecondaryFolder({ bound: [] }), false],
    ["a folder choice, on any station", () => pickSecondaryFolder("/x", { bound: [] }), false],
  ])("%s, where this program lacks its method, reads as not available and calls nothing", async (_name, op, onServer) => {
    asServerStation(onServer);
    const program = fakeProgram({}, secrets());
    expect(await op()).toMatchObject({ available: false, error: kNotAvailable });
    expect(program.calls).toEqual([]);
  });
});

describe("the restore methods", () => {
  it("reads a closed open-file dialog as nothing to describe, and a description as it comes", async () => {
    fakeProgram({ DescribeBackupFile: () => ({ success: true, message: "Cancelled" }) });
    expect(await describeBackupFile("")).toMatchObject({ status: 204, message: "Cancelled", available: true });
    const described = { path: "/usb/b.zip", createdAt: "2026-12-01T08:00:00.000Z", kind: "manual", madeHere: false, recoverable: true };
    const program = fakeProgram({ DescribeBackupFile: () => ({ success: true, message: "Backup file read", data: described }) });
    expect(await describeBackupFile("/usb/b.zip")).toMatchObject({ status: 200, data: described });
    // An empty path asks the program's own dialog.
    await describeBackupFile("");
    expect(program.called("DescribeBackupFile").map((c) => c.args)).toEqual([["/usb/b.zip"], [null]]);
  });

  it("reads as not available and calls nothing when the program lacks the method", async () => {
    const program = fakeProgram({});
    expect(await describeBackupFile("/usb/b.zip", { bound: [] })).toMatchObject({ status: 501, error: kNotAvailable, available: false });
    expect(await restoreFromBackup("/b/1.zip", { bound: [] })).toMatchObject({ status: 501, available: false });
    expect(program.calls).toEqual([]);
  });

  it.each([
    ["the server station binding it", true, ["RestoreFromBackup"], true],
    ["the server station without it", true, [], false],
    ["a workstation, whose history is the server's", false, ["RestoreFromBackup"], false],
  ])("offers to restore listed backups on %s: %s", (_name, isServer, bound, allowed) => {
    expect(historyRestoreAllowed({ stationIsServer: () => isServer, bound })).toBe(allowed);
  });
});
