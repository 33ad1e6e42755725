import { describe, expect, it } from "vitest";
import { resources } from "../i18n";
import { checkCloudRestore, kKindLabels, kNoProgress, readCloudProgress, restoreFromCloud, type CloudProgressView } from "./cloudRestore";

const step = (stage: string, n: number, entityName?: string) => ({
  stage,
  ...(entityName ? { entityName } : {}),
  step: n,
  totalSteps: 74,
  progress: (n / 74) * 100,
});

describe("reading the cloud restore's progress", () => {
  const midway: CloudProgressView = { stage: "applying", kind: "patients", percent: 50, error: "" };
  it.each<[string, CloudProgressView, unknown, CloudProgressView]>([
    ["the first fetched kind", kNoProgress, step("fetching", 1, "uploads"), { stage: "fetching", kind: "uploads", percent: 1, error: "" }],
    // 37 of 74 steps.
    ["the step that reads 50 %", kNoProgress, step("applying", 37, "employees"), { stage: "applying", kind: "employees", percent: 50, error: "" }],
    // 73 of 74 is 98.6 %: not shown as a finished run.
    ["a step just before the end", midway, step("reseeding", 73), { stage: "reseeding", kind: "", percent: 98, error: "" }],
    ["done", midway, { stage: "done", step: 74, totalSteps: 74, progress: 100 }, { stage: "done", kind: "", percent: 100, error: "" }],
    // The error record clears the other fields: the bar stays where the run stopped.
    ["an error with its text", midway, { stage: "error", step: 0, totalSteps: 0, progress: 0, error: "failed to fetch patients: connection refused" }, { stage: "error", kind: "", percent: 50, error: "failed to fetch patients: connection refused" }],
    ["an error without text", midway, { stage: "error", step: 0, totalSteps: 0, progress: 0 }, { stage: "error", kind: "", percent: 50, error: "The restore from the cloud did not complete" }],
    ["a progress above 100", kNoProgress, { stage: "applying", entityName: "x", step: 80, totalSteps: 74, progress: 108.1 }, { stage: "applying", kind: "x", percent: 100, error: "" }],
    ["an unknown stage", midway, { stage: "paused", progress: 10 }, midway],
    ["no record at all", midway, null, midway],
  ])("%s", (_, before, event, after) => {
    expect(readCloudProgress(before, event)).toEqual(after);
  });
});

describe("the cloud restore's calls", () => {
  it.each<[string, () => Promise<unknown>, unknown]>([
    ["a copy in the cloud", async () => true, { ok: true, value: true }],
    ["no copy", async () => false, { ok: true, value: false }],
    ["no account", async () => Promise.reject(new Error("no account credentials on this station")), { ok: false, message: "Couldn't ask the cloud for the clinic's copy", error: "no account credentials on this station" }],
  ])("the check with %s", async (_, answer, expected) => {
    expect(await checkCloudRestore({ call: answer as never })).toEqual(expected);
  });

  it("a refused run keeps the program's words under its own outcome", async () => {
    const answer = await restoreFromCloud({ call: () => Promise.reject(new Error("a cloud restore is already running")) });
    expect(answer).toEqual({ ok: false, message: "The restore from the cloud did not complete", error: "a cloud restore is already running" });
  });
});

describe("the restored kinds' labels", () => {
  // They are looked up from the events' names, out of sight of the catalogue's own check.
  it("name all 35 kinds, each translated into French and Arabic", () => {
    expect(Object.keys(kKindLabels)).toHaveLength(35);
    for (const label of Object.values(kKindLabels)) {
      expect(resources.fr.translation[label], label).toBeTruthy();
      expect(resources.ar.translation[label], label).toBeTruthy();
    }
  });
});
