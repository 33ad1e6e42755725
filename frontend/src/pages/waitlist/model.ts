// The waiting list as the interface sends and reads it: priorities, preferred periods, the
// statuses with the moves offered between them, the entry record with its checks, and
// what the board asks the server for.
import type { Problem } from "../appointments/model";
import type { waitlist } from "../../bridge/generated";

export const kPriorities = [
  { value: "urgent", label: "Urgent", color: "red" },
  { value: "soon", label: "Soon", color: "orange" },
  { value: "routine", label: "Routine", color: "gray" },
] as const;
export type Priority = (typeof kPriorities)[number]["value"];

export const kPeriods = [
  { value: "any", label: "Any time" },
  { value: "morning", label: "Morning" },
  { value: "afternoon", label: "Afternoon" },
] as const;

export const kWaitlistStatuses = ["waiting", "contacted", "scheduled", "cancelled"] as const;
export type WaitlistStatus = (typeof kWaitlistStatuses)[number];

export const kWaitlistStatusLabel: Record<WaitlistStatus, { label: string; color: string }> = {
  waiting: { label: "Waiting", color: "blue" },
  contacted: { label: "Contacted", color: "teal" },
  scheduled: { label: "Scheduled", color: "green" },
  cancelled: { label: "Cancelled", color: "gray" },
};

export function priorityOf(value: string) {
  return kPriorities.find((p) => p.value === value);
}

export function periodLabel(value: string): string {
  return kPeriods.find((p) => p.value === value)?.label ?? value;
}

export function waitlistStatusLabel(value: string): string {
  return (kWaitlistStatusLabel as Record<string, { label: string }>)[value]?.label ?? value;
}

// A move offered on an entry: its target status and the button's text. Waiting and
// contacted lead to each other and to cancelled; each further contact is a move to
// contacted again (the server counts the attempt); a closed entry (scheduled or cancelled)
// only reopens as waiting. Scheduled is never a move: only booking makes it.
export interface WaitlistMove {
  target: Exclude<WaitlistStatus, "scheduled">;
  label: string;
}

const kMoves: Record<WaitlistStatus, WaitlistMove[]> = {
  waiting: [
    { target: "contacted", label: "Mark contacted" },
    { target: "cancelled", label: "Cancel entry" },
  ],
  contacted: [
    { target: "contacted", label: "Contacted again" },
    { target: "waiting", label: "Back to waiting" },
    { target: "cancelled", label: "Cancel entry" },
  ],
  scheduled: [{ target: "waiting", label: "Reopen as waiting" }],
  cancelled: [{ target: "waiting", label: "Reopen as waiting" }],
};

export function waitlistMoves(status: string): WaitlistMove[] {
  return (kMoves as Record<string, WaitlistMove[]>)[status] ?? [];
}

// ---- what the server answers ----

export interface WaitlistEntry {
  id?: number;
  uuid: string;
  patientUuid: string;
  practitionerUuid?: string;
  priority: string;
  status: string;
  visitType: string;
  reason?: string;
  preferredFrom?: string;
  preferredTo?: string;
  preferredPeriod: string;
  lastContactedAt?: string;
  contactAttempts: number;
  appointmentUuid?: string;
  appointmentScheduledAt?: string;
  notes?: string;
  createdAt: string;
  updatedAt?: string;
  patientName: string;
  patientPhone?: string;
  patientPhotoFilename?: string;
  practitionerName?: string;
  practitionerSpecialty?: string;
  daysWaiting: number;
}

export type WaitlistStats = waitlist.WaitlistStats;

export interface WaitlistBoard {
  entries: WaitlistEntry[] | null;
  stats: WaitlistStats;
}

// Booking is offered once: an entry that holds an appointment (even one reopened since) is
// not booked again, and a cancelled entry is reopened before it is booked.
export function canBook(e: Pick<WaitlistEntry, "status" | "appointmentUuid">): boolean {
  return !e.appointmentUuid && (e.status === "waiting" || e.status === "contacted");
}

// The board's query: the search as typed (trimmed), and "urgent only" as the priority filter.
export function boardQuery(search: string, urgentOnly: boolean): Record<string, string> {
  const q: Record<string, string> = {};
  if (search.trim()) q.search = search.trim();
  if (urgentOnly) q.priority = "urgent";
  return q;
}

// ---- records sent, with the checks made before sending ----

export interface WaitlistRecord {
  uuid?: string;
  patientUuid?: string;
  practitionerUuid?: string;
  priority?: string;
  visitType?: string;
  reason?: string;
  preferredFrom?: string;
  preferredTo?: string;
  preferredPeriod?: string;
  notes?: string;
}

const kDay = /^\d{4}-\d{2}-\d{2}$/;

export function checkWaitlistEntry(r: WaitlistRecord): Problem | null {
  if (!r.patientUuid?.trim()) return { field: "patientUuid", message: "Patient is required" };
  if (r.priority !== undefined && !kPriorities.some((p) => p.value === r.priority)) {
    return { field: "priority", message: "Priority must be urgent, soon or routine" };
  }
  if (r.preferredPeriod !== undefined && !kPeriods.some((p) => p.value === r.preferredPeriod)) {
    return { field: "preferredPeriod", message: "Preferred period must be any, morning or afternoon" };
  }
  if (r.preferredFrom && !kDay.test(r.preferredFrom)) return { field: "preferredFrom", message: "Earliest date must be a valid date" };
  if (r.preferredTo && !kDay.test(r.preferredTo)) return { field: "preferredTo", message: "Latest date must be a valid date" };
  return null;
}

// Fields left undefined are not sent; an empty uuid creates. Texts are trimmed, and an
// emptied text is sent empty so that clearing a field clears it on the server.
export function waitlistBody(r: WaitlistRecord): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(r)) {
    if (v === undefined) continue;
    if ((k === "uuid" || k === "practitionerUuid") && !v) continue;
    out[k] = typeof v === "string" ? v.trim() : v;
  }
  return out;
}

export interface WaitlistStatusChange {
  uuid: string;
  status: string;
  notes?: string;
}

export function checkWaitlistStatus(c: WaitlistStatusChange): Problem | null {
  if (!c.uuid?.trim()) return { field: "uuid", message: "Waitlist entry is required" };
  if (!kWaitlistStatuses.includes(c.status as WaitlistStatus)) {
    return { field: "status", message: "Status must be waiting, contacted, scheduled or cancelled" };
  }
  return null;
}

// The record a form starts from: a new entry's defaults, or the entry as stored.
export function recordOf(e: WaitlistEntry | null): WaitlistRecord {
  if (!e) return { priority: "routine", visitType: "consultation", preferredPeriod: "any" };
  return {
    uuid: e.uuid,
    patientUuid: e.patientUuid,
    practitionerUuid: e.practitionerUuid,
    priority: e.priority,
    visitType: e.visitType,
    reason: e.reason ?? "",
    preferredFrom: e.preferredFrom ?? "",
    preferredTo: e.preferredTo ?? "",
    preferredPeriod: e.preferredPeriod || "any",
    notes: e.notes ?? "",
  };
}
