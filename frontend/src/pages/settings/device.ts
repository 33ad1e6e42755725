// This station's record (name, primary flag, printing) and the window's copy of it. The
// server station owns the database, so it reads and writes the record through the
// program; a workstation asks the clinic server.
import { api } from "../../api/client";
import * as bridge from "../../bridge";
import type { Station, StationPrintingSettings, UpsertStationRequest } from "../../bridge/types";
import { errorText } from "../../lib/stores";
import { defaultStation, stationStore } from "../../state/station";

export type StationRead = { ok: true; station: Station | null } | { ok: false; error: string };
export type StationSave = { ok: true } | { ok: false; error: string };

const kNotFound = "not found";

// A stored record made whole: printing settings it lacks take the defaults, and a paper
// size other than A5 reads as A4.
export function completeStation(uuid: string, stored: Partial<Station> | null | undefined): Station {
  const base = defaultStation(uuid);
  if (!stored) return base;
  const printing: StationPrintingSettings = { ...base.settings.printing, ...(stored.settings?.printing ?? {}) };
  printing.paperSize = printing.paperSize === "A5" ? "A5" : "A4";
  return {
    ...base,
    ...(stored.id !== undefined ? { id: stored.id } : {}),
    name: stored.name ?? base.name,
    isPrimary: stored.isPrimary ?? base.isPrimary,
    settings: { printing },
    ...(stored.createdAt ? { createdAt: stored.createdAt } : {}),
    ...(stored.updatedAt ? { updatedAt: stored.updatedAt } : {}),
  };
}

// null station: no record of this machine yet.
export async function readStation(uuid: string): Promise<StationRead> {
  try {
    if (stationStore.get().stationIsServer) {
      const envelope = await bridge.GetStationByUUID(uuid);
      if (envelope?.success) return { ok: true, station: envelope.data?.station ?? null };
      if (envelope?.error === kNotFound) return { ok: true, station: null };
      return { ok: false, error: envelope?.message || envelope?.error || "Failed to retrieve station" };
    }
    const answer = await api.Get<{ station?: Station }>(`stations/uuid/${encodeURIComponent(uuid)}`);
    if (answer.status === 200) return { ok: true, station: answer.data?.station ?? null };
    if (answer.status === 404) return { ok: true, station: null };
    return { ok: false, error: answer.message || answer.error || "Failed to retrieve station" };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}

async function writeStation(request: UpsertStationRequest): Promise<StationSave> {
  try {
    if (stationStore.get().stationIsServer) {
      const envelope = await bridge.CreateOrUpdateStation(request);
      if (envelope?.success) return { ok: true };
      return { ok: false, error: envelope?.message || envelope?.error || "Failed to upsert station" };
    }
    const answer = await api.Post("stations/upsert", request);
    if (answer.status === 200) return { ok: true };
    return { ok: false, error: answer.message || answer.error || "Failed to upsert station" };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}

export type DeviceErrors = Partial<Record<"name" | "copies", string>>;

export function checkDevice(station: Pick<Station, "name" | "settings">): DeviceErrors {
  const wrong: DeviceErrors = {};
  if (station.name.trim() === "") wrong.name = "Workstation name is required";
  const copies = station.settings.printing.copies;
  if (!Number.isInteger(copies) || copies < 1 || copies > 5) wrong.copies = "Copies must be a whole number from 1 to 5";
  return wrong;
}

// Saves the record and, once the server took it, makes it the window's station, so what
// prints next uses it.
export async function saveStation(station: Station): Promise<StationSave> {
  const request: UpsertStationRequest = {
    uuid: station.uuid,
    name: station.name.trim(),
    isPrimary: station.isPrimary,
    settings: { printing: { ...station.settings.printing } },
  };
  const saved = await writeStation(request);
  if (saved.ok) stationStore.set({ station: { ...station, name: request.name, settings: request.settings } });
  return saved;
}

// The window's station from the stored record, when the frame opens; without a record the
// window keeps what it has.
export async function loadStationState(): Promise<void> {
  try {
    const { machine_id } = await bridge.GetDeviceID();
    const read = await readStation(machine_id);
    if (read.ok && read.station) stationStore.set({ station: completeStation(machine_id, read.station) });
  } catch {
    // Printing falls back to the station defaults.
  }
}
