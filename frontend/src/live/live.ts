// The window's live channel and connection check, wired to the program and the state.
import { notifications } from "@mantine/notifications";
import { api } from "../api/client";
import { discoverAndPair, pairWithServer } from "../api/connect";
import * as bridge from "../bridge";
import { i18n } from "../i18n";
import { secretValue } from "../lib/stores";
import { setRoleKeys } from "../nav/access";
import { queryClient } from "../state/queryClient";
import { sessionStore } from "../state/session";
import { setSyncStatus, stationStore } from "../state/station";
import { createStore } from "../state/store";
import { LiveChannel } from "./channel";
import { applyEntityMessage, entityKey } from "./entities";
import { emitEntityChange } from "./events";

// The notification kinds the inbox shows; every role sees them all.
const kNotificationTypes = new Set([
  "missed_appointment",
  "lost_to_follow_up",
  "lab_result_overdue",
  "payment_status_corrected",
  "transferable_backup_stale",
  "database_damaged",
]);

// The clinic server's database damage, as its health answer or its alert said it; null
// while nothing is known to be wrong. Only administrators are shown it.
export const databaseDamageStore = createStore<{ reason: string | null }>({ reason: null });

// Asks the server's health answer whether its database is damaged.
export async function checkServerHealth(): Promise<void> {
  const address = stationStore.get().server?.address;
  if (!address) return;
  try {
    const answer = await bridge.MakeGetRequest(`https://${address}/health`, {});
    const data = (answer?.data ?? {}) as { status?: string; reason?: string };
    if (answer?.status === 200 && data.status === "degraded") {
      databaseDamageStore.set({ reason: data.reason ?? "" });
    }
  } catch {
    // No answer says nothing about the database; the connection check reports the loss.
  }
}

export interface CallNext {
  uuid: string;
  patientName: string;
  practitionerName: string;
}

// The "call the next patient" dialog of assistants' windows.
export const callNextStore = createStore<{ call: CallNext | null }>({ call: null });

async function rediscover(): Promise<boolean> {
  const { stationIsServer, server } = stationStore.get();
  if (stationIsServer && server) {
    try {
      await pairWithServer(server.address);
      return true;
    } catch {
      return false;
    }
  }
  return (await discoverAndPair()).ok;
}

let failuresInRow = 0;

// Asks the server who we are; a failure rediscovers, and a loss is reported at once or
// at the second failure in a row.
export async function checkConnection(reportAtOnce: boolean): Promise<void> {
  const { isRestarting, server } = stationStore.get();
  if (isRestarting || !server) return;
  let fine = false;
  try {
    const answer = await api.Get("whoami");
    fine = answer.status < 300 && !answer.error;
  } catch {
    fine = false;
  }
  if (!fine) fine = await rediscover();
  if (fine) {
    if (failuresInRow >= 2) notifications.show({ message: i18n.t("Reconnected to the clinic server"), color: "green" });
    failuresInRow = 0;
    stationStore.set({ connectionLost: false });
    return;
  }
  failuresInRow += 1;
  if (reportAtOnce || failuresInRow >= 2) stationStore.set({ connectionLost: true });
  else notifications.show({ message: i18n.t("No server found. Make sure it's up and running."), color: "orange" });
}

export function handleMessage(type: string, data: unknown): void {
  const d = (data ?? {}) as Record<string, unknown>;
  switch (type) {
    case "presence:count":
      stationStore.set({ onlineCount: Number(d.count ?? 0) });
      return;
    case "notification:new":
      if (kNotificationTypes.has(String(d.type))) {
        queryClient.setQueryData<unknown[]>(entityKey("notifications"), (old) => [d, ...(old ?? [])]);
      }
      return;
    case "database:damaged":
      databaseDamageStore.set({ reason: String(d.reason ?? "") });
      return;
    case "call_next_patient":
      if (sessionStore.get().user?.role?.name === "assistant") {
        callNextStore.set({
          call: {
            uuid: String(d.uuid ?? ""),
            patientName: String(d.patientName ?? ""),
            practitionerName: String(d.practitionerName ?? ""),
          },
        });
      }
      return;
    case "role_nav_access:upsert":
      if (typeof d.roleName === "string") {
        setRoleKeys(d.roleName, Array.isArray(d.navKeys) ? (d.navKeys as string[]) : []);
        setSyncStatus("synced");
      }
      return;
    default:
      if (applyEntityMessage(queryClient, type, data)) {
        setSyncStatus("synced");
        emitEntityChange(type, data);
      }
  }
}

export const liveChannel = new LiveChannel({
  WSConnect: bridge.WSConnect,
  WSSend: bridge.WSSend,
  WSDisconnect: bridge.WSDisconnect,
  on: bridge.on,
  serverAddress: () => stationStore.get().server?.address ?? null,
  tokens: async () => ({
    deviceToken: (await secretValue("serverAuthToken")) ?? "",
    employeeToken: (await secretValue("accessToken")) ?? "",
  }),
  rediscover,
  checkConnection: (reportAtOnce) => void checkConnection(reportAtOnce),
  setSyncStatus,
  handle: handleMessage,
  setTimer: (fn, ms) => window.setTimeout(fn, ms),
  clearTimer: (h) => window.clearTimeout(h as number),
});
