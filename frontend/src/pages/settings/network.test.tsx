// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, configure } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt, type Handler } from "../../testing/dom";
import { SettingsPage } from "./SettingsPage";
import { kCheckEveryMs, kHealthCheckFailed, kPairEveryMs, startStationChecks } from "./network";

// A loaded machine renders slowly; the waits allow for it.
configure({ asyncUtilTimeout: 8000 });

const kSelf = { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true };
const kFound = { server_id: "srv-9", address: "10.0.0.5:14678", port: 14678, host: "10.0.0.5", version: "1.0.17", last_seen: "", is_online: true };

function signIn() {
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "amina", employeeNumber: 1, fullName: "Amina B.", role: { id: 1, name: "admin", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}

// A station of the given kind whose program answers as `methods` say, over `serverMode`.
function station(isServer: boolean, methods: Record<string, Handler>) {
  stationStore.set({ stationIsServer: isServer, isServerRunning: isServer, server: isServer ? kSelf : kFound, isRestarting: false });
  const secrets = new Map([
    ["server_mode", isServer ? "server" : "client"],
    ["accessToken", "emp-tok"],
    ["serverAuthToken", "dev-tok"],
  ]);
  return fakeProgram(
    {
      StartServer: () => ({ status: "running", port: 14678, host: "10.0.0.2", pid: 1, address: "10.0.0.2:14678", is_running: true }),
      GetServerStatus: () => "running",
      GetServerInfo: () => ({ status: "running", port: 14678, host: "10.0.0.2", pid: 1, address: "10.0.0.2:14678", is_running: true }),
      StopServer: () => undefined,
      PerformHandshake: () => ({ token: "fresh-tok" }),
      DiscoverServers: () => [],
      MakeGetRequest: () => ({ status: 200, data: { account_id: "acct-1" } }),
      ...methods,
    },
    secrets,
  );
}

beforeEach(signIn);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("switching the station's mode", () => {
  it.each<{ name: string; isServer: boolean; methods: Record<string, Handler>; said: string; mode: string; stationIsServer: boolean; signedIn: boolean }>([
    {
      name: "to client mode with no server on the network stays the server, still signed in",
      isServer: true,
      methods: { DiscoverServers: () => [] },
      said: "No clinic server was found. This device remains in server mode.",
      mode: "server",
      stationIsServer: true,
      signedIn: true,
    },
    {
      name: "to server mode when the local server fails stays a workstation, still signed in",
      isServer: false,
      methods: {
        StartServer: () => {
          throw new Error("listen tcp 0.0.0.0:14678: address already in use");
        },
        DiscoverServers: () => [kFound],
      },
      said: "The local server could not be started. This device remains in client mode.",
      mode: "client",
      stationIsServer: false,
      signedIn: true,
    },
    {
      name: "to client mode with a server found signs out and opens the login page",
      isServer: true,
      methods: { DiscoverServers: () => [{ ...kFound, is_online: false }, kFound] },
      said: "Device mode changed. Sign in to continue.",
      mode: "client",
      stationIsServer: false,
      signedIn: false,
    },
    {
      name: "to server mode when the server starts signs out and opens the login page",
      isServer: false,
      methods: {},
      said: "Device mode changed. Sign in to continue.",
      mode: "server",
      stationIsServer: true,
      signedIn: false,
    },
  ])("$name", async ({ isServer, methods, said, mode, stationIsServer, signedIn }) => {
    const program = station(isServer, methods);
    renderAt("/manager/settings?section=network", <SettingsPage />);
    fireEvent.click(await screen.findByTestId("network-switch"));
    fireEvent.click(await screen.findByRole("button", { name: "Change mode" }));
    await screen.findByText(said);
    expect(program.secrets.get("server_mode")).toBe(mode);
    expect(stationStore.get().stationIsServer).toBe(stationIsServer);
    expect(sessionStore.get().authenticated).toBe(signedIn);
    expect(program.secrets.has("accessToken")).toBe(signedIn);
    if (signedIn) expect(screen.queryByTestId("location")).toBeNull();
    else await waitFor(() => expect(screen.getByTestId("location").textContent).toBe("/auth/login"));
  });

  it("leaves everything as it was when the server refuses to stop", async () => {
    const program = station(true, {
      StopServer: () => {
        throw new Error("admin role required");
      },
    });
    renderAt("/manager/settings?section=network", <SettingsPage />);
    fireEvent.click(await screen.findByTestId("network-switch"));
    fireEvent.click(await screen.findByRole("button", { name: "Change mode" }));
    await screen.findByText("admin role required");
    expect(program.secrets.get("server_mode")).toBe("server");
    expect(program.called("DiscoverServers")).toEqual([]);
    expect(sessionStore.get().authenticated).toBe(true);
  });
});

describe("the checks while the network section is open", () => {
  const whoami = (p: ReturnType<typeof station>) => p.called("MakeGetRequest").filter((c) => String(c.args[0]).endsWith("/whoami")).length;

  it.each([
    // kind, after, whoami calls, server starts, pairings
    ["a workstation", false, kCheckEveryMs - 1, 0, 0, 0],
    ["a workstation", false, kCheckEveryMs, 1, 0, 0],
    ["a workstation", false, 3 * kCheckEveryMs, 3, 0, 0],
    ["a workstation", false, kPairEveryMs, kPairEveryMs / kCheckEveryMs, 0, 1],
    ["the server station", true, kCheckEveryMs, 0, 1, 1],
    ["the server station", true, kPairEveryMs, 0, kPairEveryMs / kCheckEveryMs, kPairEveryMs / kCheckEveryMs],
  ])("%s after %i ms", async (_, isServer, after, whoamis, starts, pairings) => {
    vi.useFakeTimers();
    const program = station(isServer, {});
    const reports: string[] = [];
    const stop = startStationChecks((text) => reports.push(text));
    await vi.advanceTimersByTimeAsync(after);
    stop();
    expect(whoami(program)).toBe(whoamis);
    expect(program.called("StartServer")).toHaveLength(starts);
    expect(program.called("PerformHandshake")).toHaveLength(pairings);
    expect(reports).toEqual([]);
  });

  it("reports a server that says it runs but fails its check, and leaves a server the user stopped alone", async () => {
    vi.useFakeTimers();
    const program = station(true, { PerformHandshake: () => null });
    const reports: string[] = [];
    const stop = startStationChecks((text) => reports.push(text));
    await vi.advanceTimersByTimeAsync(kCheckEveryMs);
    expect(reports).toEqual([kHealthCheckFailed]);
    stationStore.set({ isServerRunning: false });
    await vi.advanceTimersByTimeAsync(2 * kCheckEveryMs);
    expect(program.called("StartServer")).toHaveLength(1);
    stop();
  });

  it("stops with the section", async () => {
    vi.useFakeTimers();
    const program = station(false, {});
    const stop = startStationChecks(() => undefined);
    stop();
    await vi.advanceTimersByTimeAsync(kPairEveryMs);
    expect(program.calls).toEqual([]);
  });
});
