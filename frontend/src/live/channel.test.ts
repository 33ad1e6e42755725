import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveChannel, type ChannelDeps } from "./channel";
import { ReconnectSchedule } from "./schedule";

describe("reconnect schedule", () => {
  it("waits 1, 2, 4, 8, 15, 15 seconds and rediscovers from the third attempt", () => {
    const s = new ReconnectSchedule();
    const steps = Array.from({ length: 6 }, () => s.next());
    expect(steps.map((x) => x.waitMs)).toEqual([1000, 2000, 4000, 8000, 15000, 15000]);
    expect(steps.map((x) => x.rediscover)).toEqual([false, false, true, true, true, true]);
    s.reset();
    expect(s.next()).toEqual({ waitMs: 1000, rediscover: false, attempt: 1 });
  });
});

function fakeProgram(opts: { connect?: () => Promise<void>; rediscover?: () => Promise<boolean> } = {}) {
  const listeners = new Map<string, ((d: unknown) => void)[]>();
  const sent: string[] = [];
  const statuses: string[] = [];
  const handled: [string, unknown][] = [];
  const deps: ChannelDeps = {
    WSConnect: vi.fn(opts.connect ?? (async () => undefined)),
    WSSend: async (t) => void sent.push(t),
    WSDisconnect: vi.fn(async () => undefined),
    on: (event, fn) => {
      listeners.set(event, [...(listeners.get(event) ?? []), fn]);
      return () => undefined;
    },
    serverAddress: () => "10.0.0.2:14678",
    tokens: async () => ({ deviceToken: "d", employeeToken: "e" }),
    rediscover: vi.fn(opts.rediscover ?? (async () => true)),
    checkConnection: vi.fn(),
    setSyncStatus: (s) => void statuses.push(s),
    handle: (type, data) => void handled.push([type, data]),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  const emit = (event: string, data?: unknown) => listeners.get(event)?.forEach((fn) => fn(data));
  return { deps, sent, statuses, handled, emit, listeners };
}

describe("live channel", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("connects to the server in use and sends the auth frame with both tokens", async () => {
    const p = fakeProgram();
    await new LiveChannel(p.deps).open();
    expect(p.deps.WSConnect).toHaveBeenCalledWith("10.0.0.2:14678");
    expect(JSON.parse(p.sent[0])).toEqual({ type: "auth", data: { deviceToken: "d", employeeToken: "e" } });
    expect(p.statuses).toEqual(["syncing"]);
  });

  it("reconnects on the schedule, rediscovering at the third attempt, which counts again from 0 once paired; auth:ok resets it", async () => {
    let failing = true;
    const p = fakeProgram({ connect: async () => (failing ? Promise.reject(new Error("refused")) : undefined) });
    const channel = new LiveChannel(p.deps);
    await channel.open(); // fails: attempt 1 waits 1 s
    const connects = () => (p.deps.WSConnect as ReturnType<typeof vi.fn>).mock.calls.length;
    for (const [wait, rediscovered] of [
      [1000, 0],
      [2000, 0],
      [4000, 1],
      [8000, 1],
      [15000, 1],
      [15000, 2],
    ] as const) {
      const before = connects();
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(connects()).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(connects()).toBe(before + 1);
      expect(p.deps.rediscover).toHaveBeenCalledTimes(rediscovered);
    }
    failing = false;
    await vi.advanceTimersByTimeAsync(15000);
    p.emit("ws:message", JSON.stringify({ type: "auth:ok" }));
    expect(channel.schedule.delayMs).toBe(1000);
    expect(channel.schedule.attempts).toBe(0);
    expect(p.statuses[p.statuses.length - 1]).toBe("synced");
  });

  it("a failed rediscovery schedules the next attempt without connecting", async () => {
    const p = fakeProgram({ connect: async () => Promise.reject(new Error("x")), rediscover: async () => false });
    const channel = new LiveChannel(p.deps);
    await channel.open();
    await vi.advanceTimersByTimeAsync(1000 + 2000);
    const connects = (p.deps.WSConnect as ReturnType<typeof vi.fn>).mock.calls.length;
    await vi.advanceTimersByTimeAsync(4000);
    expect(p.deps.rediscover).toHaveBeenCalledTimes(1);
    expect((p.deps.WSConnect as ReturnType<typeof vi.fn>).mock.calls.length).toBe(connects);
    expect(channel.schedule.attempts).toBe(4);
  });

  it("a close checks the connection at once and keeps one timer; auth:error disconnects and retries", async () => {
    const p = fakeProgram();
    const channel = new LiveChannel(p.deps);
    await channel.open();
    p.emit("ws:close");
    p.emit("ws:close");
    expect(p.deps.checkConnection).toHaveBeenCalledWith(true);
    await vi.advanceTimersByTimeAsync(4000);
    // Two closes, one pending timer each time it was replaced: attempts 1 and 2 ran once.
    expect((p.deps.WSConnect as ReturnType<typeof vi.fn>).mock.calls.length).toBe(2);
    p.emit("ws:message", JSON.stringify({ type: "auth:error" }));
    expect(p.statuses[p.statuses.length - 1]).toBe("syncing");
    expect(p.statuses).toContain("error");
    expect(p.deps.WSDisconnect).toHaveBeenCalled();
  });

  it("registers its listeners once however often it opens, ignores unreadable frames and hands on the rest", async () => {
    const p = fakeProgram();
    const channel = new LiveChannel(p.deps);
    await channel.open();
    channel.close();
    await channel.open();
    expect(p.listeners.get("ws:message")).toHaveLength(1);
    p.emit("ws:message", "{not json");
    p.emit("ws:message", JSON.stringify({ type: "patient:upsert", data: { uuid: "p1" } }));
    expect(p.handled).toEqual([["patient:upsert", { uuid: "p1" }]]);
  });

  it("after closing, a close event schedules nothing", async () => {
    const p = fakeProgram();
    const channel = new LiveChannel(p.deps);
    await channel.open();
    channel.close();
    p.emit("ws:close");
    await vi.advanceTimersByTimeAsync(20000);
    expect((p.deps.WSConnect as ReturnType<typeof vi.fn>).mock.calls.length).toBe(1);
  });
});
