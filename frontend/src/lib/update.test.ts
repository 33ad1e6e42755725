import { describe, expect, it } from "vitest";
import { applyProgress, attemptText, compareVersions, decideOffer, kIdleProgress, noteLines, perFrame, type ProgressView } from "./update";

describe("update offer", () => {
  it.each([
    // current, offered, dismissed, shown, mandatory
    ["1.0.17", "1.0.18", null, true, false],
    ["1.0.17", "1.1", null, true, false],
    ["1.0.17", "2.0", null, true, true],
    ["1.0.17", "1.0.17", null, false, false],
    ["1.0.17", "1.0.9", null, false, false],
    ["1.0", "1.0.0.0", null, false, false],
    ["1.0.17", "1.0.x", null, true, false],
    ["1.0.17", "1.0.18", "1.0.18", false, false],
    ["1.0.17", "1.0.19", "1.0.18", true, false],
    ["1.0.17", "2.0", "2.0", true, true],
  ])("on %s an offer of %s with %j dismissed: shown %s, mandatory %s", (current, offered, dismissed, shown, mandatory) => {
    expect(decideOffer(current, offered, dismissed)).toEqual({ show: shown, mandatory });
  });

  it("compares from the left with missing parts as 0, and not at all when a part is no number", () => {
    expect(compareVersions("1.10", "1.9")).toBe(1);
    expect(compareVersions("1", "1.0.0")).toBe(0);
    expect(compareVersions("1.0.x", "1.0.1")).toBeNull();
    expect(compareVersions("", "1")).toBeNull();
  });
});

const step = (view: ProgressView, ...events: Parameters<typeof applyProgress>[1][]) => events.reduce(applyProgress, view);

describe("update progress", () => {
  it.each([
    ["a known length", { state: "downloading", progress: 25, bytesDone: 15_000_000, bytesTotal: 60_000_000 }, { kind: "percent", percent: 25, bytesDone: 15_000_000, bytesTotal: 60_000_000 }],
    ["no length", { state: "downloading", progress: 0, bytesDone: 1000, bytesTotal: -1 }, { kind: "indeterminate" }],
    ["only a percentage", { state: "downloading", progress: 40 }, { kind: "percent", percent: 40, bytesDone: undefined, bytesTotal: undefined }],
  ])("a download with %s", (_, status, bar) => {
    expect(applyProgress(kIdleProgress, status).bar).toEqual(bar);
  });

  it("runs through the states in order, Install staying disabled, and keeps a warning once it came", () => {
    const warning = "The backup before the update failed: disk full. The update goes on; the earlier backups are kept.";
    const seen: [string, boolean, string][] = [];
    let view = kIdleProgress;
    for (const status of [
      { state: "downloading", progress: 100, bytesDone: 10, bytesTotal: 10 },
      { state: "backing_up", progress: 100 },
      { state: "applying", progress: 100, warning },
      { state: "restarting", progress: 100 },
    ]) {
      view = applyProgress(view, status);
      seen.push([view.state, view.running, view.warning]);
    }
    expect(seen).toEqual([
      ["downloading", true, ""],
      ["backing_up", true, ""],
      ["applying", true, warning],
      ["restarting", true, warning],
    ]);
  });

  it("an error ends the attempt with its text and frees Install", () => {
    const view = step(kIdleProgress, { state: "downloading", progress: 5 }, { state: "error", progress: 0, error: "download stalled" });
    expect(view).toMatchObject({ state: "error", error: "download stalled", running: false, bar: { kind: "none" } });
  });

  it("hands over only the newest value, once per frame, whatever the event rate", () => {
    const frames: (() => void)[] = [];
    const drawn: number[] = [];
    const push = perFrame<number>((v) => drawn.push(v), (fn) => frames.push(fn));
    for (let i = 1; i <= 500; i++) push(i);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    push(501);
    push(502);
    frames.shift()!();
    expect(drawn).toEqual([500, 502]);
  });

  it("takes the release notes one line per item, blank lines dropped", () => {
    expect(noteLines("Faster start\r\n\n  <b>Fixed</b> printing  \n")).toEqual(["Faster start", "<b>Fixed</b> printing"]);
    expect(noteLines(undefined)).toEqual([]);
  });
});

describe("the program's texts of an attempt", () => {
  it.each([
    ["the update to 2.0.18 didn't start, so 2.0.17 was put back", "the update to {{to}} didn't start, so {{from}} was put back", { to: "2.0.18", from: "2.0.17" }],
    [
      "The backup before the update failed: open /x/backups: Not a directory. The update goes on; the earlier backups are kept.",
      "The backup before the update failed: {{reason}}. The update goes on; the earlier backups are kept.",
      { reason: "open /x/backups: Not a directory" },
    ],
    ["update already in progress", "update already in progress", undefined],
  ])("%s", (text, key, values) => {
    expect(attemptText(text)).toEqual(values ? { text: key, values } : { text: key });
  });
});
