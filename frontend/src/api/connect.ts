// Finding the clinic server and pairing with it: as the server station itself, or as a
// workstation that discovers the server on the network.
import * as bridge from "../bridge";
import type { DiscoveryInfo } from "../bridge/types";
import { hostOf, parseKnownHosts, rememberHost } from "../lib/setup";
import { errorText, secretValue } from "../lib/stores";
import { kServerPort, stationStore } from "../state/station";

export type ConnectFailure =
  | { kind: "no-server" }
  | { kind: "version-mismatch"; local: string; server: string; reason: string }
  | { kind: "pairing"; reason: string }
  | { kind: "server-start"; reason: string }
  | { kind: "error"; reason: string };

export type ConnectResult = { ok: true } | ({ ok: false } & ConnectFailure);

const kPollMs = 250;
const kStartLimitMs = 8000;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Pairs with the server in use and stores the station session token.
export async function pairWithServer(address: string): Promise<void> {
  const reply = await bridge.PerformHandshake(address);
  if (!reply?.token) throw new Error("pairing returned no token");
  await bridge.SetSecret("serverAuthToken", reply.token);
}

async function waitForServer(): Promise<string> {
  const deadline = Date.now() + kStartLimitMs;
  let status = "";
  for (;;) {
    status = await bridge.GetServerStatus();
    if (status === "running" || status === "error") return status;
    if (Date.now() >= deadline) return status;
    await sleep(kPollMs);
  }
}

async function becomeServer(start: () => Promise<unknown>): Promise<ConnectResult> {
  try {
    await start();
    const status = await waitForServer();
    if (status !== "running") {
      return { ok: false, kind: "server-start", reason: `server status: ${status || "unknown"}` };
    }
  } catch (e) {
    return { ok: false, kind: "server-start", reason: errorText(e) };
  }
  const address = `127.0.0.1:${kServerPort}`;
  stationStore.set({
    stationIsServer: true,
    isServerRunning: true,
    server: {
      server_id: "self",
      address,
      port: kServerPort,
      host: "127.0.0.1",
      version: "",
      last_seen: new Date().toISOString(),
      is_online: true,
    },
  });
  try {
    const info = await bridge.GetServerInfo();
    stationStore.set({ selfLanAddress: info?.host || null });
  } catch {
    // The LAN address is only shown; the station works without it.
  }
  try {
    await pairWithServer(address);
  } catch (e) {
    return { ok: false, kind: "pairing", reason: errorText(e) };
  }
  return { ok: true };
}

export function connectAsServer(): Promise<ConnectResult> {
  return becomeServer(() => bridge.StartServer(kServerPort, ""));
}

export async function restartAsServer(): Promise<ConnectResult> {
  const token = (await secretValue("accessToken")) ?? "";
  stationStore.set({ isRestarting: true });
  try {
    return await becomeServer(() => bridge.RestartServer(token, kServerPort, ""));
  } finally {
    stationStore.set({ isRestarting: false });
  }
}

export async function stopServer(): Promise<void> {
  await bridge.StopServer((await secretValue("accessToken")) ?? "");
  stationStore.set({ isServerRunning: false });
}

async function logFailure(context: string, message: string): Promise<void> {
  try {
    await bridge.LogFrontendError(context, message);
  } catch {
    // The log is a report only.
  }
}

export async function discoverAndPair(): Promise<ConnectResult> {
  let found: DiscoveryInfo | undefined;
  try {
    const known = parseKnownHosts(await secretValue("knownServerIPs"));
    const servers = (await bridge.DiscoverServers(known)) ?? [];
    found = servers.find((s) => s.is_online);
    if (!found) return { ok: false, kind: "no-server" };
    const hosts = rememberHost(known, hostOf(found.address));
    await bridge.SetSecret("knownServerIPs", JSON.stringify(hosts));
    stationStore.set({ stationIsServer: false, server: { ...found } });
  } catch (e) {
    await logFailure("discoverServers", errorText(e));
    return { ok: false, kind: "error", reason: errorText(e) };
  }
  try {
    await pairWithServer(found.address);
    return { ok: true };
  } catch (e) {
    const reason = errorText(e);
    await logFailure("discoverServers handshake", reason);
    let local = "";
    try {
      local = await bridge.GetCurrentAppVersion();
    } catch {
      // Without this station's version the failure stays a pairing failure.
    }
    if (local && found.version && found.version !== local) {
      return { ok: false, kind: "version-mismatch", local, server: found.version, reason };
    }
    return { ok: false, kind: "pairing", reason };
  }
}
