import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../bridge";
import { stationStore } from "../state/station";
import { fakeProgram, type Handler } from "../testing/dom";
import { kListFailure, kNotAvailable, kRunFailure, listBackupRuns, runBackupNow } from "./backupChannel";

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

  it.each<[string, () => Promise<unknown>, string, string, unknown, { status: number; data?: unknown; error?: string }]>([
    ["the history", () => listBackupRuns({ bound: [] }), "MakeGetRequest", "backup/runs", { status: 200, data: [kRun] }, { status: 200, data: [kRun] }],
    ["a run", () => runBackupNow({ bound: [] }), "MakePostRequest", "backup/run", { status: 200, data: kRun }, { status: 200, data: kRun }],
    ["an accepted answer without data", () => listBackupRuns({ bound: kBoth }), "MakeGetRequest", "backup/runs", { status: 200 }, { status: 404, error: kListFailure }],
    ["a refusal", () => runBackupNow({ bound: kBoth }), "MakePostRequest", "backup/run", { status: 403, error: "Admin role required" }, { status: 403, error: "Admin role required" }],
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
