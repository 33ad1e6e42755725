// The visits of the front desk as the interface sends and reads them: the statuses and the
// moves offered between them, the visit types, the records sent with their checks, and the
// day list's filters, order and times.
import type { appointments } from "../../bridge/generated";

export const kStatuses = ["scheduled", "arrived", "in_consultation", "done", "no_show", "cancelled"] as const;
export type AppointmentStatus = (typeof kStatuses)[number];

// Desk label, action label (the label of a move to that status) and the moves offered.
// A cancelled visit is final: the server refuses to reopen it, so no move leaves it.
export const kStatusTable: Record<AppointmentStatus, { desk: string; action: string; next: AppointmentStatus[] }> = {
  scheduled: { desk: "Waiting", action: "Reinstate", next: ["arrived", "no_show", "cancelled"] },
  arrived: { desk: "Checked In", action: "Check In", next: ["in_consultation", "done", "no_show", "cancelled"] },
  in_consultation: { desk: "In Consultation", action: "Start Consultation", next: ["done", "cancelled"] },
  done: { desk: "Completed", action: "Complete Visit", next: ["cancelled"] },
  no_show: { desk: "No Show", action: "Mark as No-Show", next: ["scheduled"] },
  cancelled: { desk: "Cancelled", action: "Cancel", next: [] },
};

export const kStatusColor: Record<AppointmentStatus, string> = {
  scheduled: "blue",
  arrived: "teal",
  in_consultation: "violet",
  done: "green",
  no_show: "orange",
  cancelled: "gray",
};

export function isStatus(value: unknown): value is AppointmentStatus {
  return typeof value === "string" && (kStatuses as readonly string[]).includes(value);
}

export function deskLabel(status: string): string {
  return isStatus(status) ? kStatusTable[status].desk : status;
}

export function actionLabel(target: AppointmentStatus): string {
  return kStatusTable[target].action;
}

// The moves offered from `current`; an unknown status offers none.
export function nextStatuses(current: string): AppointmentStatus[] {
  return isStatus(current) ? kStatusTable[current].next : [];
}

export function canMove(current: string, target: string): boolean {
  return isStatus(target) && nextStatuses(current).includes(target);
}

const kPrimary: Partial<Record<AppointmentStatus, AppointmentStatus>> = {
  scheduled: "arrived",
  arrived: "in_consultation",
  in_consultation: "done",
};

// The row's main button and the rest of its moves.
export function rowActions(current: string): { primary: AppointmentStatus | null; secondary: AppointmentStatus[] } {
  const primary = isStatus(current) ? (kPrimary[current] ?? null) : null;
  return { primary, secondary: nextStatuses(current).filter((s) => s !== primary) };
}

export const kVisitTypes = [
  { value: "consultation", label: "Consultation" },
  { value: "follow_up", label: "Follow-up" },
  { value: "procedure", label: "Procedure" },
  { value: "vaccination", label: "Vaccination" },
  { value: "certificate", label: "Certificate" },
  { value: "other", label: "Other" },
] as const;

export function visitTypeLabel(value: string): string {
  return kVisitTypes.find((v) => v.value === value)?.label ?? value;
}

// ---- what the server answers ----

export interface Appointment {
  id?: number;
  uuid: string;
  patientUuid: string;
  practitionerUuid: string;
  scheduledAt?: string;
  arrivedAt?: string;
  status: string;
  visitType: string;
  notes?: string;
  isActive?: boolean;
  createdAt: string;
  updatedAt?: string;
  patientName: string;
  patientPhone?: string;
  patientPhotoFilename?: string;
  practitionerName?: string;
  practitionerSpecialty?: string;
  consultationCount?: number;
  severeAllergyCount?: number;
  expectedAmount: number;
  amountPaid: number;
  paymentMissing?: boolean;
  hasUnresolvedConflict?: boolean;
}

export type DayCounts = appointments.AppointmentStats;

export interface DayBoard {
  day: string;
  scheduled: Appointment[] | null;
  walkIns: Appointment[] | null;
  stats: DayCounts;
}

export interface SlotCheckAnswer {
  count: number;
  windowStart: string;
  windowEnd: string;
  appointments: Appointment[] | null;
}

// ---- records sent, with the checks made before sending ----

export type Problem = { field: string; message: string };

export interface AppointmentRecord {
  uuid?: string;
  patientUuid?: string;
  practitionerUuid?: string;
  scheduledAt?: string;
  visitType?: string;
  notes?: string;
  arrived?: boolean;
}

export function checkAppointment(r: AppointmentRecord): Problem | null {
  if (!r.patientUuid?.trim()) return { field: "patientUuid", message: "Patient is required" };
  return null;
}

// The body of a save: fields left undefined are not sent, an empty uuid creates.
export function appointmentBody(r: AppointmentRecord): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(r)) {
    if (v === undefined) continue;
    if (k === "uuid" && !v) continue;
    out[k] = typeof v === "string" ? v.trim() : v;
  }
  return out;
}

export interface StatusChange {
  uuid: string;
  status: string;
  notes?: string;
}

export function checkStatusChange(c: StatusChange): Problem | null {
  if (!c.uuid?.trim()) return { field: "uuid", message: "Appointment is required" };
  return null;
}

export interface SlotCheckRequest {
  practitionerUuid?: string;
  scheduledAt?: string;
  excludeUuid?: string;
  windowMinutes?: number;
  previewLimit?: number;
}

export const kDefaultWindowMinutes = 15;
export const kDefaultPreviewLimit = 5;

export function checkSlotRequest(r: SlotCheckRequest): Problem | null {
  if (!r.scheduledAt?.trim()) return { field: "scheduledAt", message: "A time is required" };
  const w = r.windowMinutes ?? kDefaultWindowMinutes;
  if (!Number.isInteger(w) || w < 1 || w > 240) return { field: "windowMinutes", message: "The window must be 1 to 240 minutes" };
  const p = r.previewLimit ?? kDefaultPreviewLimit;
  if (!Number.isInteger(p) || p < 1 || p > 20) return { field: "previewLimit", message: "The preview must list 1 to 20 visits" };
  return null;
}

export function slotCheckBody(r: SlotCheckRequest): Record<string, unknown> {
  const out: Record<string, unknown> = {
    scheduledAt: r.scheduledAt!.trim(),
    windowMinutes: r.windowMinutes ?? kDefaultWindowMinutes,
    previewLimit: r.previewLimit ?? kDefaultPreviewLimit,
  };
  if (r.practitionerUuid) out.practitionerUuid = r.practitionerUuid;
  if (r.excludeUuid) out.excludeUuid = r.excludeUuid;
  return out;
}

// The appointment list filter with its defaults; `days` at least 1.
export type ListFilter = appointments.ListAppointmentsRequest;

export function listFilter(f: Partial<ListFilter>): ListFilter {
  const days = Math.max(1, Math.trunc(f.days ?? 1) || 1);
  return {
    day: "",
    from: "",
    to: "",
    patientUuid: "",
    practitionerUuid: "",
    status: "",
    visitType: "",
    search: "",
    walkInsOnly: false,
    scheduledOnly: false,
    activeOnly: false,
    limit: 0,
    ...f,
    days,
  };
}

// ---- payment of a visit ----

export function canRecordPayment(status: string): boolean {
  return status === "in_consultation" || status === "done";
}

// Compared in whole centimes, so 0.10 + 0.20 paid on 0.30 is settled.
export function centimes(amount: number | null | undefined): number {
  return Math.round((Number(amount) || 0) * 100);
}

export function needsPayment(expected: number | null | undefined, paid: number | null | undefined): boolean {
  const p = centimes(paid);
  return p === 0 || p < centimes(expected);
}

// Whether the desk shows the visit as waiting for its money: only once a payment can be
// taken, as a visit not yet seen owes nothing yet.
export function visitNeedsPayment(a: Pick<Appointment, "status" | "expectedAmount" | "amountPaid">): boolean {
  return canRecordPayment(a.status) && needsPayment(a.expectedAmount, a.amountPaid);
}

export const kPaymentMethods = [
  { value: "cash", label: "Cash" },
  { value: "card", label: "Card" },
  { value: "cheque", label: "Cheque" },
  { value: "virement", label: "Bank transfer" },
  { value: "tiers_payant", label: "Third-party payment" },
] as const;

export interface PaymentStep {
  uuid?: string;
  paymentUuid?: string;
  amount?: number;
  paymentMethod?: string;
  paymentDate?: string;
  notes?: string;
}

export function checkPaymentStep(s: PaymentStep): Problem | null {
  if (!s.paymentUuid?.trim()) return { field: "paymentUuid", message: "The payment is required" };
  if (typeof s.amount !== "number" || !Number.isFinite(s.amount) || s.amount <= 0) {
    return { field: "amount", message: "The amount must be greater than zero" };
  }
  if (s.paymentMethod !== undefined && !kPaymentMethods.some((m) => m.value === s.paymentMethod)) {
    return { field: "paymentMethod", message: "Choose a payment method from the list" };
  }
  if (s.paymentDate && !/^\d{4}-\d{2}-\d{2}$/.test(s.paymentDate)) {
    return { field: "paymentDate", message: "Payment date must be a valid date" };
  }
  return null;
}

export function paymentStepBody(s: PaymentStep): Record<string, unknown> {
  const out: Record<string, unknown> = {
    paymentUuid: s.paymentUuid!.trim(),
    amount: s.amount,
    paymentMethod: s.paymentMethod ?? "cash",
  };
  if (s.uuid) out.uuid = s.uuid;
  if (s.paymentDate) out.paymentDate = s.paymentDate;
  if (s.notes !== undefined) out.notes = s.notes.trim();
  return out;
}


// ---- local days and times ----

const pad = (n: number) => String(n).padStart(2, "0");

export function localDay(at: Date = new Date()): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

export function addDays(day: string, n: number): string {
  const [y, m, d] = day.split("-").map(Number);
  return localDay(new Date(y, m - 1, d + n));
}

export function isDay(value: string | null | undefined): value is string {
  if (!value || !/^\d{4}-\d{2}-\d{2}$/.test(value)) return false;
  return addDays(value, 0) === value;
}

// HH:mm of an instant in local time; "" when unreadable.
export function hourMinute(value: string | undefined | null): string {
  if (!value) return "";
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return "";
  return `${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

// The local day of an instant.
export function dayOf(value: string | undefined | null): string {
  if (!value) return "";
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? "" : localDay(at);
}

// A local "YYYY-MM-DDTHH:mm" (a datetime-local field) as an instant with its offset.
export function instantOfLocal(value: string): string {
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? value : at.toISOString();
}

export function localOfInstant(value: string | undefined): string {
  if (!value) return "";
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return "";
  return `${localDay(at)}T${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

// ---- the day list ----

export type DayFilter = "all" | "active" | "payment_missing" | AppointmentStatus;
export const kDayFilters: { value: DayFilter; label: string }[] = [
  { value: "all", label: "All" },
  { value: "active", label: "Active" },
  { value: "payment_missing", label: "Payment missing" },
  ...kStatuses.map((s) => ({ value: s as DayFilter, label: kStatusTable[s].desk })),
];

const kActive = new Set(["scheduled", "arrived", "in_consultation"]);
const kOrder: Record<string, number> = { in_consultation: 0, arrived: 1, scheduled: 2, done: 3, no_show: 4, cancelled: 5 };

// The value a row is sorted by and shows: the booked time, else the arrival, else the creation.
export function rowTime(a: Pick<Appointment, "scheduledAt" | "arrivedAt" | "createdAt">): string {
  return a.scheduledAt || a.arrivedAt || a.createdAt || "";
}

function instantMs(value: string): number {
  const t = new Date(value).getTime();
  return Number.isNaN(t) ? Number.POSITIVE_INFINITY : t;
}

export function matchesFilter(a: Appointment, filter: DayFilter): boolean {
  if (filter === "all") return true;
  if (filter === "active") return kActive.has(a.status);
  if (filter === "payment_missing") return visitNeedsPayment(a);
  return a.status === filter;
}

export function matchesSearch(a: Appointment, search: string): boolean {
  const s = search.trim().toLowerCase();
  if (!s) return true;
  return [a.patientName, a.patientPhone, a.practitionerName].some((v) => (v ?? "").toLowerCase().includes(s));
}

export interface DayQuery {
  filter?: DayFilter;
  search?: string;
  practitionerUuid?: string;
}

// The day's scheduled visits and walk-ins as one list, filtered and in desk order.
export function dayRows(board: Pick<DayBoard, "scheduled" | "walkIns"> | null, q: DayQuery = {}): Appointment[] {
  if (!board) return [];
  const all = [...(board.scheduled ?? []), ...(board.walkIns ?? [])];
  return all
    .filter((a) => matchesFilter(a, q.filter ?? "all"))
    .filter((a) => matchesSearch(a, q.search ?? ""))
    .filter((a) => !q.practitionerUuid || a.practitionerUuid === q.practitionerUuid)
    .sort((x, y) => {
      const byStatus = (kOrder[x.status] ?? 9) - (kOrder[y.status] ?? 9);
      if (byStatus !== 0) return byStatus;
      return instantMs(rowTime(x)) - instantMs(rowTime(y));
    });
}

export type CheckInTab = "all" | "scheduled" | "arrived" | "in_consultation";
export const kCheckInTabs: { value: CheckInTab; label: string }[] = [
  { value: "all", label: "All" },
  { value: "scheduled", label: "Waiting" },
  { value: "arrived", label: "Checked In" },
  { value: "in_consultation", label: "In Consultation" },
];

// The count each filter or tab would show.
export function countBy<T extends string>(rows: Appointment[], values: T[], test: (a: Appointment, v: T) => boolean): Record<T, number> {
  const out = {} as Record<T, number>;
  for (const v of values) out[v] = rows.filter((a) => test(a, v)).length;
  return out;
}

// The seven days from `day`, each with its visits in time order.
export function weekColumns(first: string, rows: Appointment[] | null): { day: string; rows: Appointment[] }[] {
  const days = Array.from({ length: 7 }, (_, i) => addDays(first, i));
  return days.map((day) => ({
    day,
    rows: (rows ?? []).filter((a) => dayOf(rowTime(a)) === day).sort((x, y) => instantMs(rowTime(x)) - instantMs(rowTime(y))),
  }));
}
