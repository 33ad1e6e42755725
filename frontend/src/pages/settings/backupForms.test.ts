import { describe, expect, it } from "vitest";
import { checkNagDays, checkPasswords, kindText, kNagDaysRange, kPasswordRequired, kPasswordsDiffer, lastMirrorLine } from "./backupForms";

describe("the reminder period as typed", () => {
  it.each<[string | number, { days: number } | { error: string }]>([
    ["0", { error: kNagDaysRange }],
    ["366", { error: kNagDaysRange }],
    ["1", { days: 1 }],
    ["365", { days: 365 }],
    [" 45 ", { days: 45 }],
    [45, { days: 45 }],
    ["4.5", { error: kNagDaysRange }],
    ["-3", { error: kNagDaysRange }],
    ["", { error: kNagDaysRange }],
    ["1e2", { error: kNagDaysRange }],
    ["٤٥", { error: kNagDaysRange }],
  ])("%j", (typed, expected) => {
    expect(checkNagDays(typed)).toEqual(expected);
  });
});

describe("the transferable backup's password, entered twice", () => {
  it.each<[string, string, string | null]>([
    ["s3cret", "s3cret", null],
    ["s3cret", "s3cret ", kPasswordsDiffer],
    ["s3cret", "", kPasswordsDiffer],
    ["", "", kPasswordRequired],
  ])("%j and %j", (a, b, error) => {
    expect(checkPasswords(a, b)?.error ?? null).toBe(error);
  });
});

describe("the line about the last copy into the secondary folder", () => {
  it.each<[string, Parameters<typeof lastMirrorLine>[0], ReturnType<typeof lastMirrorLine>]>([
    ["no folder read yet", null, null],
    ["no copy since the start", { folder: "/m" }, null],
    ["a copy written", { folder: "/m", lastMirrorAt: "2026-12-16T10:00:00.000Z" }, { ok: true, text: "Last second copy: {{time}}", values: { time: "2026-12-16T10:00:00.000Z" } }],
    [
      "a copy that failed",
      { folder: "/m", lastMirrorAt: "2026-12-16T10:00:00.000Z", lastMirrorError: "the secondary backup folder /m is not available (is its disk connected?)" },
      { ok: false, text: "The second copy could not be written: {{error}}", values: { error: "the secondary backup folder /m is not available (is its disk connected?)" } },
    ],
  ])("%s", (_name, folder, expected) => {
    expect(lastMirrorLine(folder)).toEqual(expected);
  });
});

it("names the known kinds and keeps an unknown one as the backup names it", () => {
  expect([kindText("scheduled"), kindText("pre_restore"), kindText("nightly-offsite")]).toEqual(["Scheduled backup", "Before a restore", "nightly-offsite"]);
});
