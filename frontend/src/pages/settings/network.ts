// Switching this station between the server station and a workstation, and the checks
// the network section runs while it is open.
import { api } from "../../api/client";
import { connectAsServer, discoverAndPair } from "../../api/connect";
import * as bridge from "../../bridge";
import { checkConnection } from "../../live/live";
import { errorText, secretValue } from "../../lib/stores";
import { logout } from "../../state/sessionActions";
import { stationStore } from "../../state/station";

export type StationMode = "server" | "client";

// switched: the session has ended and the user signs in again; stayed: the station is
// back in its former mode and the session goes on, with the reason.
export type SwitchOutcome = { switched: true; message: string } | { switched: false; message: string };

export const kSwitchWarning = "Changing mode ends the current session and requires you to sign in again.";
export const kSwitched = "Device mode changed. Sign in to continue.";
export const kNoServerStaysServer = "No clinic server was found. This device remains in server mode.";
export const kNoLocalServerStaysClient = "The local server could not be started. This device remains in client mode.";
export const kHealthCheckFailed = "Server reports running but health check failed";

async function toClient(): Promise<SwitchOutcome> {
  // The server's stop needs the administrator's token; when it is refused nothing has
  // changed yet, and the station stays the server.
  try {
    await bridge.StopServer((await secretValue("accessToken")) ?? "");
    stationStore.set({ isServerRunning: false });
  } catch (e) {
    return { switched: false, message: errorText(e) };
  }
  await bridge.SetSecret("server_mode", "client");
  const found = await discoverAndPair();
  if (found.ok) return { switched: true, message: kSwitched };
  await bridge.SetSecret("server_mode", "server");
  await connectAsServer();
  return { switched: false, message: kNoServerStaysServer };
}

async function toServer(): Promise<SwitchOutcome> {
  await bridge.SetSecret("server_mode", "server");
  const started = await connectAsServer();
  if (started.ok) return { switched: true, message: kSwitched };
  await bridge.SetSecret("server_mode", "client");
  await discoverAndPair();
  return { switched: false, message: kNoLocalServerStaysClient };
}

// On success the employee's token is gone and the window is signed out; the caller opens
// the login page.
export async function switchMode(to: StationMode): Promise<SwitchOutcome> {
  let outcome: SwitchOutcome;
  try {
    outcome = to === "client" ? await toClient() : await toServer();
  } catch (e) {
    return { switched: false, message: errorText(e) };
  }
  if (outcome.switched) await logout();
  return outcome;
}

export const kCheckEveryMs = 30_000;
export const kPairEveryMs = 60 * 60_000;

// The server station connects to its own server again (which also pairs); a server the
// user stopped is left stopped.
async function checkOwnServer(report: (text: string) => void): Promise<void> {
  if (!stationStore.get().isServerRunning) return;
  const result = await connectAsServer();
  if (!result.ok) report(kHealthCheckFailed);
}

// Every 30 seconds a workstation checks its connection and the server station its server;
// every hour a workstation pairs again. Answers the function that stops them.
export function startStationChecks(report: (text: string) => void): () => void {
  let checking = false;
  const check = setInterval(() => {
    if (checking) return;
    checking = true;
    const run = stationStore.get().stationIsServer ? checkOwnServer(report) : checkConnection(false);
    void run.catch(() => undefined).finally(() => {
      checking = false;
    });
  }, kCheckEveryMs);
  const pair = setInterval(() => {
    if (!stationStore.get().stationIsServer) void api.pairAgain();
  }, kPairEveryMs);
  return () => {
    clearInterval(check);
    clearInterval(pair);
  };
}
