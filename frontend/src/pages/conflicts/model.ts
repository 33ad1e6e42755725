// The review of what sync did not settle silently, as the interface reads and sends it: the
// overview's sections, one record's conflicts with their field differences, how each
// compared field is labelled and shown, the resolutions sent, and the paths that retry or
// dismiss a row that failed to sync.
import type { ApiAnswer } from "../../api/client";
import { answerError } from "../../components/ListState";
import { formatDateTime, formatDay, formatMoney } from "../../lib/format";
import { deskLabel, visitTypeLabel } from "../appointments/model";
import { kClaimStatuses, methodLabel, paymentStatusLabel } from "../payments/model";
import { kPatientFieldLabels } from "../patients/labels";

// ---- what the server answers ----

export interface FieldDiff {
  field: string;
  local: string;
  cloud: string;
}

// One conflict of a record, with its difference list: null when none could be computed.
export interface SyncConflict {
  uuid: string;
  entityType: string;
  entityUuid: string;
  keptSource: string;
  diff: FieldDiff[] | null;
  createdAt: string;
  resolvedAt?: string;
  resolution?: string;
}

// A row of the overview: a conflict, or (with `kind`) a row that failed to sync.
export interface ConflictItem {
  uuid: string;
  entityType: string;
  entityUuid: string;
  displayName: string;
  displayDate?: string;
  keptSource: string;
  reason?: string;
  identical: boolean;
  createdAt: string;
  kind?: string;
}

export interface ConflictSection {
  entityType: string;
  label: string;
  count: number;
  items: ConflictItem[] | null;
}

export interface ConflictOverview {
  sections: ConflictSection[] | null;
  totalCount: number;
  waitingCount: number;
}

export const kFailedSection = "sync_quarantine";
export const kOverviewFailure = "Failed to load sync conflicts";

// A section shows this many items until the user asks for all of them.
export const kCollapsedItems = 50;

export function shownItems<T>(items: readonly T[], expanded: boolean): T[] {
  return expanded || items.length <= kCollapsedItems ? [...items] : items.slice(0, kCollapsedItems);
}

// ---- the copies ----

export type Resolution = "keep_mine" | "keep_theirs";

const kKeptLocal = "local";

// What a conflict without a difference list says: which copy the station kept.
export function keptText(keptSource: string): string {
  return keptSource === kKeptLocal
    ? "This device's copy was kept -- the cloud copy was set aside."
    : "The cloud copy was kept -- this device's copy was set aside.";
}

export const kIdenticalText = "Both copies are identical -- this was a timing difference, not a data conflict.";

// The resolution that keeps what the station already kept: an identical conflict is closed
// without writing anything back.
export function keepingKept(keptSource: string): Resolution {
  return keptSource === kKeptLocal ? "keep_mine" : "keep_theirs";
}

// ---- how a compared field is shown ----

// A listed value's English label.
type Labelled = (value: string) => string;
type Shown = "text" | "day" | "instant" | "amount" | "flag" | Labelled;

interface FieldShape {
  label: string;
  shown: Shown;
}

const listed =
  (labels: Record<string, string>): Labelled =>
  (value) =>
    labels[value] ?? value;
const kClaimLabels = listed(Object.fromEntries(kClaimStatuses.map((e) => [e.value, e.label])));
const kSexLabels = listed({ M: "Male", F: "Female" });
const kBuildingLabels = listed({ villa: "Villa", appartement: "Appartement" });
const kInsuranceLabels = listed({ none: "No insurance", cnas: "CNAS", casnos: "CASNOS" });
const kRelationLabels = listed({ self: "Self", spouse: "Spouse", child: "Child", parent: "Parent", legal_guardian: "Legal guardian", other: "Other" });

const patient = (field: string, shown: Shown = "text"): [string, FieldShape] => [field, { label: kPatientFieldLabels[field] ?? field, shown }];

// The compared fields of each reviewable kind, under the wire keys the differences name.
const kFieldShapes: Record<string, Record<string, FieldShape>> = {
  patients: Object.fromEntries([
    patient("firstName"),
    patient("lastName"),
    patient("dateOfBirth", "day"),
    patient("sex", kSexLabels),
    patient("phoneNumber"),
    patient("email"),
    patient("address"),
    patient("building", kBuildingLabels),
    patient("nationalId"),
    patient("bloodType"),
    patient("insuranceType", kInsuranceLabels),
    patient("insuranceNumber"),
    patient("insuranceHolderName"),
    patient("insuranceHolderRelation", kRelationLabels),
    patient("mutuelleName"),
    patient("mutuelleNumber"),
    patient("guardianName"),
    patient("guardianPhone"),
    patient("guardianRelation", kRelationLabels),
    patient("notes"),
    patient("isActive", "flag"),
  ]),
  consultations: {
    consultationDate: { label: "Consultation date", shown: "day" },
    followUpDate: { label: "Follow-up date", shown: "day" },
    weight: { label: "Weight", shown: "text" },
    height: { label: "Height", shown: "text" },
    bloodPressure: { label: "Blood pressure", shown: "text" },
    temperature: { label: "Temperature", shown: "text" },
    motif: { label: "Motif", shown: "text" },
    examNotes: { label: "Examination notes", shown: "text" },
    diagnosis: { label: "Diagnosis", shown: "text" },
    plan: { label: "Plan", shown: "text" },
  },
  appointments: {
    scheduledAt: { label: "Scheduled time", shown: "instant" },
    status: { label: "Status", shown: deskLabel },
    visitType: { label: "Visit type", shown: visitTypeLabel },
    notes: { label: "Notes", shown: "text" },
  },
  payments: {
    subtotalAmount: { label: "Subtotal", shown: "amount" },
    surchargeAmount: { label: "Surcharge", shown: "amount" },
    totalAmount: { label: "Total", shown: "amount" },
    patientShareAmount: { label: "Patient's share", shown: "amount" },
    insurerShareAmount: { label: "Insurer's share", shown: "amount" },
    mutuelleShareAmount: { label: "Mutuelle's share", shown: "amount" },
    amountPaid: { label: "Amount paid", shown: "amount" },
    status: { label: "Status", shown: paymentStatusLabel },
    insurerClaimStatus: { label: "Claim status", shown: kClaimLabels },
    insurerClaimReference: { label: "Claim reference", shown: "text" },
    notes: { label: "Notes", shown: "text" },
    cancelReason: { label: "Cancellation reason", shown: "text" },
    discountAmount: { label: "Discount", shown: "amount" },
    discountReason: { label: "Discount reason", shown: "text" },
  },
  payment_transactions: {
    amount: { label: "Amount", shown: "amount" },
    paymentMethod: { label: "Payment method", shown: methodLabel },
    paymentDate: { label: "Payment date", shown: "day" },
    notes: { label: "Notes", shown: "text" },
    isActive: { label: "Active", shown: "flag" },
  },
};

// The English label of a compared field, which the catalogue translates; a field this
// interface does not know shows under its own key.
export function fieldLabel(entityType: string, field: string): string {
  return kFieldShapes[entityType]?.[field]?.label ?? field;
}

// The dash the server writes for a value that is absent.
export const kAbsent = "\u2014";

// A value of a difference as the other pages show it: days, times and amounts in the
// user's language, listed values by their label (to be translated by the caller, hence
// `translate`), flags as yes or no. What does not read as its kind is shown as sent.
export function shownValue(entityType: string, field: string, value: string, translate: (text: string) => string, language?: string): string {
  if (value === kAbsent || value === "") return value;
  const shown = kFieldShapes[entityType]?.[field]?.shown ?? "text";
  if (shown === "text") return value;
  if (shown === "day") return formatDay(value, language) || value;
  if (shown === "instant") return formatDateTime(value, language) || value;
  if (shown === "amount") {
    const n = Number(value);
    return Number.isFinite(n) ? formatMoney(n, language) : value;
  }
  if (shown === "flag") return value === "yes" ? translate("Yes") : value === "no" ? translate("No") : value;
  return translate(shown(value));
}

// What kind of record a conflict concerns, as the interface names it.
export const kRecordKinds: Record<string, string> = {
  patients: "Patient",
  consultations: "Consultation",
  appointments: "Appointment",
  payments: "Payment",
  payment_transactions: "Payment step",
};

// A kind of record by its name when the interface has one, else by its entity type, which
// is not a text to translate.
export function recordKind(entityType: string, translate: (text: string) => string): string {
  const name = kRecordKinds[entityType];
  return name ? translate(name) : entityType;
}

// ---- what the page sends ----

export function conflictsQuery(entityType: string, entityUuid: string) {
  return { entityType, entityUuid };
}

export function resolvePath(conflictUuid: string): string {
  return `sync-conflicts/${encodeURIComponent(conflictUuid)}/resolve`;
}

// A failed row is retried or dismissed on the station whose engine holds it, through the
// route of its kind: a refused push ("quarantine", by the record's uuid) or a pulled record
// that could not be written ("held", by the record's id).
export function failedRowPath(item: Pick<ConflictItem, "kind" | "entityType" | "entityUuid">, action: "retry" | "dismiss"): string {
  const list = item.kind === "held" ? "held" : "quarantine";
  return `sync-conflicts/${list}/${encodeURIComponent(item.entityType)}/${encodeURIComponent(item.entityUuid)}/${action}`;
}

// The identical conflicts of the overview, each closed keeping the copy that was kept, one
// after another; how many of them failed.
export async function clearIdentical(
  items: readonly Pick<ConflictItem, "uuid" | "keptSource">[],
  post: (path: string, body: unknown) => Promise<ApiAnswer<unknown>>,
): Promise<{ failed: number; total: number }> {
  let failed = 0;
  for (const item of items) {
    const answer = await post(resolvePath(item.uuid), { resolution: keepingKept(item.keptSource) });
    if (answerError(answer, "Failed to resolve the conflict")) failed++;
  }
  return { failed, total: items.length };
}

export function identicalItems(overview: ConflictOverview | null): ConflictItem[] {
  return (overview?.sections ?? []).filter((s) => s.entityType !== kFailedSection).flatMap((s) => (s.items ?? []).filter((i) => i.identical));
}
