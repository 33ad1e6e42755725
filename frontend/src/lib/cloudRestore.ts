// The restore from the clinic's cloud copy as the interface follows it: whether the cloud
// holds a copy, what the confirmation says, and the view that each "sync:restore-progress"
// event leaves.
import * as bridge from "../bridge";
import type { sync } from "../bridge/generated";
import { errorText } from "./stores";

export const kRestoreProgressEvent = "sync:restore-progress";

// The outcome texts shown above the program's own error, under "Details".
export const kCheckFailure = "Couldn't ask the cloud for the clinic's copy";
export const kRunFailure = "The restore from the cloud did not complete";
export const kNothingInCloud = "The cloud holds no copy of this clinic yet: nothing to restore.";

// A station already in use keeps working while the copy comes back: the run applies
// everything in one write on this station's database, so saves wait for it.
export const kConfirmInUse =
  "The clinic's records come back from its cloud copy into this computer's data; records changed here more recently are kept. While the restore applies, saves on every station of the clinic pause, and go on once it ends.";
export const kConfirmNew = "The clinic's records come back from its cloud copy onto this computer.";
export const kDoneText =
  "The clinic's records are back from the cloud. Images load as they are opened, which needs the connection to the cloud.";

export function confirmText(inUse: boolean): string {
  return inUse ? kConfirmInUse : kConfirmNew;
}

export type Stage = "fetching" | "applying" | "reseeding" | "done" | "error";

export interface CloudProgressView {
  stage: Stage | null;
  // The kind just fetched or applied, as the program names it.
  kind: string;
  // Whole percent, never above what the step says: a run at 99.5 % is not done.
  percent: number;
  error: string;
}

export const kNoProgress: CloudProgressView = { stage: null, kind: "", percent: 0, error: "" };

const kStages: readonly string[] = ["fetching", "applying", "reseeding", "done", "error"];

// The view after one event; an event this interface cannot read leaves the view as it was.
export function readCloudProgress(view: CloudProgressView, event: unknown): CloudProgressView {
  const e = event as Partial<sync.RestoreProgress> | null;
  if (!e || typeof e !== "object" || typeof e.stage !== "string" || !kStages.includes(e.stage)) return view;
  const stage = e.stage as Stage;
  if (stage === "error") return { stage, kind: "", percent: view.percent, error: e.error || kRunFailure };
  if (stage === "done") return { stage, kind: "", percent: 100, error: "" };
  const raw = typeof e.progress === "number" && Number.isFinite(e.progress) ? e.progress : 0;
  const percent = Math.max(0, Math.min(100, Math.floor(raw + 1e-9)));
  return { stage, kind: stage === "reseeding" ? "" : (e.entityName ?? ""), percent, error: "" };
}

// The stage as users read it; `{{kind}}` is the kind's label.
export const kStageTexts: Record<Stage, string> = {
  fetching: "Fetching from the cloud: {{kind}}",
  applying: "Restoring: {{kind}}",
  reseeding: "Rebuilding the drug reference data",
  done: "Restore complete",
  error: "The restore stopped",
};

// The restored kinds' labels (interface texts), by the name the events give them.
export const kKindLabels: Record<string, string> = {
  uploads: "file records",
  employees: "staff accounts",
  services: "billable services",
  conventions: "billing conventions",
  practitioners: "practitioners",
  patients: "patients",
  appointments: "appointments",
  consultations: "consultations",
  patientAllergies: "patient allergies",
  patientConditions: "patient conditions",
  patientEmergencyContacts: "emergency contacts",
  patientMedicalHistory: "medical history",
  patientVaccinations: "vaccinations",
  waitlist: "waiting list",
  staffSchedules: "staff schedules",
  documentTemplates: "document templates",
  conventionServices: "services covered by conventions",
  serviceComponents: "bundle components",
  roleNavAccess: "role permissions",
  visitServices: "visit services",
  prescriptions: "prescriptions",
  labRequests: "laboratory requests",
  labRequestItems: "laboratory request items",
  documents: "issued documents",
  patientConventionEnrollments: "convention enrolments",
  consultationAttachments: "consultation attachments",
  patientMedications: "patient medications",
  drugs: "manual drugs",
  prescriptionItems: "prescription lines",
  practitionerDrugFavorites: "favourite drugs",
  practitionerDrugUsage: "drug usage",
  invoices: "payments",
  paymentTransactions: "payment transactions",
  paymentLineItems: "payment lines",
  notifications: "notifications",
};

// A kind this interface does not know is shown by the program's own name.
export function kindLabel(kind: string): { text: string; known: boolean } {
  const text = kKindLabels[kind];
  return text ? { text, known: true } : { text: kind, known: false };
}

export type CloudAnswer<T> = { ok: true; value: T } | { ok: false; message: string; error: string };

export interface CloudRestoreDeps {
  call: <T>(method: string) => Promise<T>;
}

const kDefaultDeps: CloudRestoreDeps = { call: (method) => bridge.call(method) };

export async function checkCloudRestore(deps: CloudRestoreDeps = kDefaultDeps): Promise<CloudAnswer<boolean>> {
  try {
    return { ok: true, value: (await deps.call<boolean>("CheckCloudRestoreAvailable")) === true };
  } catch (e) {
    return { ok: false, message: kCheckFailure, error: errorText(e) };
  }
}

export async function restoreFromCloud(deps: CloudRestoreDeps = kDefaultDeps): Promise<CloudAnswer<null>> {
  try {
    await deps.call<void>("RestoreFromCloud");
    return { ok: true, value: null };
  } catch (e) {
    return { ok: false, message: kRunFailure, error: errorText(e) };
  }
}
