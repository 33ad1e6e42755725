import { describe, expect, it } from "vitest";
import { Bridge } from "./bridge";
import type { Transport } from "./transport";

function fakeTransport() {
  const sent: string[] = [];
  let receive: (text: string) => void = () => undefined;
  const transport: Transport = {
    ready: Promise.resolve(),
    send: (frame) => sent.push(frame),
    onFrame: (fn) => {
      receive = fn;
    },
  };
  return { transport, sent, push: (frame: unknown) => receive(JSON.stringify(frame)) };
}

describe("Bridge", () => {
  it("matches answers to calls by id, in any order, and rejects with the exact error text", async () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const first = bridge.call("GetSecret", "server_mode");
    const second = bridge.call("StartServer", 14678, "");
    await Promise.resolve();
    await Promise.resolve();
    expect(t.sent.map((f) => JSON.parse(f))).toEqual([
      { id: 1, method: "GetSecret", args: ["server_mode"] },
      { id: 2, method: "StartServer", args: [14678, ""] },
    ]);
    t.push({ id: 2, error: "failed to start server: address in use" });
    t.push({ id: 1, result: "server" });
    await expect(first).resolves.toBe("server");
    await expect(second).rejects.toThrow("failed to start server: address in use");
  });

  it("hands events to every listener until it is removed, and ignores frames it cannot read", () => {
    const t = fakeTransport();
    const bridge = new Bridge(t.transport);
    const seen: unknown[] = [];
    const off = bridge.on("ws:message", (d) => seen.push(d));
    bridge.on("ws:close", () => seen.push("closed"));
    t.push({ event: "ws:message", data: '{"type":"auth:ok"}' });
    t.push({ event: "ws:close" });
    off();
    t.push({ event: "ws:message", data: "later" });
    t.push({ id: 99, result: 1 });
    expect(seen).toEqual(['{"type":"auth:ok"}', "closed"]);
  });
});
