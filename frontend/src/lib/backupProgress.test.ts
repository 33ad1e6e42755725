import { afterEach, describe, expect, it } from "vitest";
import { backupBusyStore, elapsedText, frameThrottle, readProgress, startProgress, withProgress, type Progress } from "./backupProgress";

const ev = (phase: string, bytesDone = 0, bytesTotal = -1, extra: Record<string, unknown> = {}) => ({
  operation: "backup",
  backupUuid: "u1",
  phase,
  bytesDone,
  bytesTotal,
  ...extra,
});

afterEach(() => backupBusyStore.set({ progress: null, startedAt: 0 }));

describe("reading the program's backup steps", () => {
  it("follows a backup through its phases in order, with a bar only while the total is known", () => {
    const seen: [string | null, number | null][] = [];
    let p: Progress = startProgress("backup");
    for (const e of [ev("snapshot"), ev("checking"), ev("bundling", 0, 8_000_000), ev("bundling", 4_194_304, 8_000_000), ev("bundling", 8_000_000, 8_000_000), ev("done", 8_000_000, 8_000_000)]) {
      p = readProgress(p, e);
      seen.push([p.phase, p.fraction]);
    }
    expect(seen).toEqual([
      ["snapshot", null],
      ["checking", null],
      ["bundling", 0],
      ["bundling", 4_194_304 / 8_000_000],
      ["bundling", 1],
      ["done", 1],
    ]);
    expect(p.backupUuid).toBe("u1");
    expect(p.error).toBeNull();
  });

  it.each<[string, unknown, string | null]>([
    ["an error phase without a text", ev("error"), "The backup failed"],
    ["an error phase with its text", ev("error", 0, -1, { error: "no space left on device" }), "no space left on device"],
    ["a phase that is no error", ev("checking", 0, -1, { error: "ignored" }), null],
  ])("%s", (_name, event, error) => {
    expect(readProgress(startProgress("backup"), event).error).toBe(error);
  });

  it.each<[string, unknown]>([
    ["another operation's event", { ...ev("bundling", 1, 2), operation: "restore" }],
    ["another run's event once this run is known", { ...ev("bundling", 1, 2), backupUuid: "other" }],
    ["no event at all", null],
    ["an event without a phase", { operation: "backup" }],
  ])("leaves the state as it was for %s", (_name, event) => {
    const known = readProgress(startProgress("backup"), ev("snapshot"));
    expect(readProgress(known, event)).toBe(known);
  });

  it("redraws at most once per frame, with the newest value", () => {
    const frames: (() => void)[] = [];
    const drawn: number[] = [];
    const t = frameThrottle<number>((v) => drawn.push(v), (fn) => frames.push(fn));
    for (let i = 1; i <= 50; i++) t.push(i);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    t.push(51);
    t.push(52);
    frames.shift()!();
    expect(drawn).toEqual([50, 52]);
    t.push(53);
    t.cancel();
    frames.shift()!();
    expect(drawn).toEqual([50, 52]);
  });

  it("shows the time since the start as minutes and seconds", () => {
    expect([elapsedText(1000, 1000), elapsedText(0, 59_999), elapsedText(0, 61_000), elapsedText(5000, 1000)]).toEqual(["0:00", "0:59", "1:01", "0:00"]);
  });
});

describe("one backup operation at a time", () => {
  it("holds the busy state until the answer, fed by the events, and refuses a second one meanwhile", async () => {
    let emit: (d: unknown) => void = () => undefined;
    let removed = false;
    const frames: (() => void)[] = [];
    let finish: (v: string) => void = () => undefined;
    const deps = {
      on: (_e: string, fn: (d: unknown) => void) => {
        emit = fn;
        return () => void (removed = true);
      },
      nextFrame: (fn: () => void) => frames.push(fn),
      now: () => 42,
    };
    const running = withProgress("backup", true, () => new Promise<string>((r) => (finish = r)), deps);
    expect(backupBusyStore.get()).toMatchObject({ progress: { operation: "backup", phase: null }, startedAt: 42 });
    expect(await withProgress("backup", true, async () => "second", deps)).toBeNull();
    emit(ev("bundling", 5, 10));
    frames.shift()!();
    expect(backupBusyStore.get().progress).toMatchObject({ phase: "bundling", fraction: 0.5 });
    finish("answer");
    expect(await running).toBe("answer");
    expect(backupBusyStore.get().progress).toBeNull();
    expect(removed).toBe(true);
  });

  it("on a workstation listens to nothing and still clears the state when the call fails", async () => {
    let listened = false;
    const deps = { on: () => ((listened = true), () => undefined) };
    await expect(withProgress("transferable", false, async () => { throw new Error("relay down"); }, deps)).rejects.toThrow("relay down");
    expect(listened).toBe(false);
    expect(backupBusyStore.get().progress).toBeNull();
  });
});
