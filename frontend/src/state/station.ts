import type { Station } from "../bridge/types";
import { createStore } from "./store";

export interface ServerInUse {
  server_id: string;
  address: string; // host and port joined by a colon
  port: number;
  host: string;
  version: string;
  last_seen: string;
  is_online: boolean;
}

export type SyncStatus = { state: "synced" | "syncing" | "error"; at: number };

export interface StationState {
  server: ServerInUse | null;
  selfLanAddress: string | null;
  stationIsServer: boolean;
  station: Station | null;
  isRestarting: boolean;
  isServerRunning: boolean;
  syncStatus: SyncStatus;
  onlineCount: number;
  connectionLost: boolean;
  // This computer's clock less the cloud service's, as the last sync round measured it.
  clockSkewSeconds: number;
}

export const kServerPort = 14678;

export function defaultStation(uuid: string): Station {
  return {
    uuid,
    name: "Main Workstation",
    isPrimary: true,
    settings: {
      printing: {
        printerName: "",
        paperSize: "A4",
        printPrescriptionAutomatically: false,
        includeClinicHeader: true,
        includeSignatureArea: true,
        copies: 1,
      },
    },
  };
}

export const stationStore = createStore<StationState>({
  server: null,
  selfLanAddress: null,
  stationIsServer: false,
  station: null,
  isRestarting: false,
  isServerRunning: false,
  syncStatus: { state: "syncing", at: Date.now() },
  onlineCount: 0,
  connectionLost: false,
  clockSkewSeconds: 0,
});

export function setSyncStatus(state: SyncStatus["state"]): void {
  stationStore.set({ syncStatus: { state, at: Date.now() } });
}
