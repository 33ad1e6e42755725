import { describe, expect, it, vi } from "vitest";
import type { RelayResponse } from "../bridge/types";
import { createRequestClient, kUnreadableNumber, type ClientDeps } from "./client";

// A station whose stores and relay are in memory; `answers` are handed out in order.
function station(answers: RelayResponse[], opts: { address?: string | null; signedIn?: boolean } = {}) {
  const secrets = new Map<string, string>([
    ["serverAuthToken", "station-1"],
    ["accessToken", "employee-1"],
  ]);
  const calls: { url: string; headers: Record<string, string>; body?: unknown }[] = [];
  let signedIn = opts.signedIn ?? true;
  const relay = async (url: string, headers: Record<string, string>, body?: unknown) => {
    calls.push({ url, headers: { ...headers }, body });
    const next = answers.shift();
    if (!next) throw new Error("relay asked once too often");
    return next;
  };
  let token = 1;
  const deps: ClientDeps = {
    GetSecret: async (k) => {
      if (!secrets.has(k)) throw new Error("secret not found");
      return secrets.get(k)!;
    },
    SetSecret: async (k, v) => void secrets.set(k, v),
    DeleteSecret: async (k) => void secrets.delete(k),
    PerformHandshake: vi.fn(async () => {
      await new Promise((r) => setTimeout(r, 5));
      token += 1;
      return { token: `station-${token}` };
    }),
    MakeGetRequest: (url, h) => relay(url, h),
    MakePostRequest: (url, body, h) => relay(url, h, body),
    MakePostFormDataRequest: (url, fields, h) => relay(url, h, fields),
    MakeDeleteRequest: (url, h) => relay(url, h),
    serverAddress: () => (opts.address === undefined ? "192.168.1.10:14678" : opts.address),
    signedIn: () => signedIn,
    endSession: vi.fn(() => {
      signedIn = false;
    }),
  };
  return { deps, secrets, calls, client: createRequestClient(deps) };
}

const stationRefused = { status: 401, error: "Invalid or expired token" };
const sessionRefused = { status: 401, error: "Invalid or expired session" };
const ok = { status: 200, message: "ok", data: { n: 1 } };

describe("request client", () => {
  it("answers 500 without reaching the relay when no server is in use", async () => {
    const s = station([], { address: null });
    for (const answer of [
      await s.client.Get("whoami"),
      await s.client.Post("auth/login", {}),
      await s.client.PostFormData("images/upload", {}),
      await s.client.Delete("patients/x"),
    ]) {
      expect(answer).toEqual({ status: 500, error: "No server address found" });
    }
    expect(s.calls).toHaveLength(0);
  });

  it("builds the URL and re-reads both tokens for every call", async () => {
    const s = station([ok, ok, ok]);
    await s.client.Get("/appointments/day", { day: "2026-12-15", practitioner: undefined, n: null, days: 1 });
    s.secrets.set("accessToken", "employee-2");
    await s.client.Post("auth/login", { username: "a" }, { "X-Extra": "1" });
    s.secrets.delete("accessToken");
    s.secrets.delete("serverAuthToken");
    await s.client.PostFormData("images/upload", { image: {} });
    expect(s.calls[0].url).toBe("https://192.168.1.10:14678/api/v1/appointments/day?day=2026-12-15&days=1");
    expect(s.calls[0].headers).toEqual({
      "Content-Type": "application/json",
      Authorization: "Bearer station-1",
      "X-USER-TOKEN": "Bearer employee-1",
    });
    expect(s.calls[1].headers).toEqual({
      "Content-Type": "application/json",
      "X-Extra": "1",
      Authorization: "Bearer station-1",
      "X-USER-TOKEN": "Bearer employee-2",
    });
    expect(s.calls[2].headers).toEqual({});
  });

  it.each([
    ["Invalid or expired token", ok, ok],
    ["Authorization header required", ok, ok],
    ["Invalid or expired token", stationRefused, stationRefused],
  ])("a station refusal (%s) pairs once and repeats the call once; the second answer stands", async (error, second, expected) => {
    const s = station([{ status: 401, error }, second]);
    const answer = await s.client.Get("whoami");
    expect(answer).toEqual(expected);
    expect(s.deps.PerformHandshake).toHaveBeenCalledTimes(1);
    expect(s.deps.PerformHandshake).toHaveBeenCalledWith("192.168.1.10:14678");
    expect(s.calls).toHaveLength(2);
    expect(s.calls[1].headers.Authorization).toBe("Bearer station-2");
    expect(s.secrets.get("serverAuthToken")).toBe("station-2");
  });

  it("a failed or tokenless pairing returns the refusal without a second call", async () => {
    for (const pairing of [async () => null, async () => ({}), async () => Promise.reject(new Error("x"))]) {
      const s = station([stationRefused]);
      s.deps.PerformHandshake = vi.fn(pairing);
      const client = createRequestClient(s.deps);
      expect(await client.Get("whoami")).toEqual(stationRefused);
      expect(s.calls).toHaveLength(1);
    }
  });

  it("two concurrent station refusals share one pairing", async () => {
    const s = station([stationRefused, stationRefused, ok, ok]);
    const [a, b] = await Promise.all([s.client.Get("whoami"), s.client.Get("role-access/list")]);
    expect(a).toEqual(ok);
    expect(b).toEqual(ok);
    expect(s.deps.PerformHandshake).toHaveBeenCalledTimes(1);
  });

  it("an employee refusal while signed in ends the session once and is returned unchanged", async () => {
    const s = station([sessionRefused, { status: 401, error: "Employee authentication required" }]);
    expect(await s.client.Get("whoami")).toEqual(sessionRefused);
    expect(s.secrets.has("accessToken")).toBe(false);
    expect(s.deps.endSession).toHaveBeenCalledTimes(1);
    await s.client.Get("whoami");
    expect(s.deps.endSession).toHaveBeenCalledTimes(1);
  });

  it("each employee refusal text ends the session", async () => {
    for (const error of ["Employee authentication required", "Invalid or expired session", "Session expired, please log in again"]) {
      const s = station([{ status: 401, error }]);
      await s.client.Get("whoami");
      expect(s.deps.endSession, error).toHaveBeenCalledTimes(1);
      expect(s.secrets.has("accessToken"), error).toBe(false);
    }
  });

  it("an employee refusal while signed out changes nothing", async () => {
    const s = station([sessionRefused], { signedIn: false });
    expect(await s.client.Get("whoami")).toEqual(sessionRefused);
    expect(s.secrets.get("accessToken")).toBe("employee-1");
    expect(s.deps.endSession).not.toHaveBeenCalled();
  });

  it("a thrown relay failure answers 500 Network request failed", async () => {
    const s = station([]);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(await s.client.Delete("patients/x")).toEqual({ status: 500, error: "Network request failed" });
  });

  it("refuses a body holding a number its field could not read, before the relay", async () => {
    const s = station([ok, ok]);
    for (const body of [{ price: Number.NaN }, { items: [{ quantity: 1 }, { quantity: Number.NaN }] }, { a: { b: Number.POSITIVE_INFINITY } }]) {
      expect(await s.client.Post("services/upsert", body)).toEqual({ status: 400, error: kUnreadableNumber });
    }
    expect(s.calls).toHaveLength(0);
    // Zero, an empty text and null are values a form may mean to send.
    expect(await s.client.Post("services/upsert", { price: 0, name: "", notes: null, tags: [] })).toEqual(ok);
    expect(s.calls).toHaveLength(1);
  });
});
