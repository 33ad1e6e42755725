// The consultation record as the editor holds it: the stored consultation, the form's
// starting values and its current ones; what a save sends and what its answer changes.
import { kUnreadableNumber, type ApiAnswer } from "../../api/client";
import { parseNumber } from "../../lib/numbers";
import { answerError } from "../../components/ListState";
import type { consultations } from "../../bridge/generated";

export interface Consultation {
  uuid: string;
  patientUuid: string;
  appointmentUuid?: string;
  practitionerUuid?: string;
  consultationDate: string;
  followUpDate?: string;
  weight?: string;
  height?: string;
  bloodPressure?: string;
  temperature?: string;
  motif?: string;
  examNotes?: string;
  diagnosis?: string;
  plan?: string;
  createdAt?: string;
  updatedAt?: string;
  patientName?: string;
  patientPhone?: string;
  patientPhotoFilename?: string;
  patientDateOfBirth?: string;
  patientSex?: string;
  practitionerName?: string;
  appointmentScheduledAt?: string;
  appointmentStatus?: string;
  prescriptionCount?: number;
  hasUnresolvedConflict?: boolean;
}

// The fields the user types, all texts ("" for nothing).
export const kFormFields = [
  "consultationDate",
  "followUpDate",
  "weight",
  "height",
  "bloodPressure",
  "temperature",
  "motif",
  "examNotes",
  "diagnosis",
  "plan",
] as const;
export type FormField = (typeof kFormFields)[number];
export type FormValues = Record<FormField, string>;

// Who and what visit the consultation belongs to; not typed by the user.
export interface ConsultationTarget {
  uuid?: string;
  patientUuid?: string;
  appointmentUuid?: string;
  practitionerUuid?: string;
}

export function localDay(at: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

export function emptyForm(today: string): FormValues {
  const out = {} as FormValues;
  for (const f of kFormFields) out[f] = "";
  out.consultationDate = today;
  return out;
}

// The form of a stored consultation; its dates cut to the day the date inputs hold.
export function formOf(c: Partial<Consultation>): FormValues {
  const out = {} as FormValues;
  for (const f of kFormFields) out[f] = String(c[f] ?? "");
  out.consultationDate = out.consultationDate.slice(0, 10);
  out.followUpDate = out.followUpDate.slice(0, 10);
  return out;
}

// Changed when a field differs from where it started, spaces around it aside (the server
// trims them): typing a value and then restoring it is no change.
export function changedFields(start: FormValues, current: FormValues): FormField[] {
  return kFormFields.filter((f) => (start[f] ?? "").trim() !== (current[f] ?? "").trim());
}

export function isDirty(start: FormValues, current: FormValues): boolean {
  return changedFields(start, current).length > 0;
}

// The question leaving a changed consultation raises; none when nothing changed.
export const kLeaveQuestion = {
  title: "Unsaved consultation changes",
  body: "This consultation has changes that are not saved.",
  keep: "Keep editing",
  leave: "Leave without saving",
} as const;

export function leaveQuestion(dirty: boolean): typeof kLeaveQuestion | null {
  return dirty ? kLeaveQuestion : null;
}

// Weight, height and temperature are typed through the number field but stored as texts,
// which the prescription's print, the exports and older stations read: a number is stored
// in its plain form ("68.5"), whatever language it was typed in.
export const kVitalNumbers = ["weight", "height", "temperature"] as const satisfies readonly FormField[];
export const kVitalRules = { decimals: 2, min: 0 } as const;

const kPlainNumber = /^\d+(?:\.\d+)?$/;

// What the number field is given of a vital the form holds: the number of a plain form,
// "" for none, and any other text as it stands (one stored by an import or an older
// station, or one typed that reads as no number), which the field reads in the interface
// language and refuses when it cannot, rather than the form guessing.
export function vitalNumber(text: string): number | string {
  const plain = text.trim();
  if (plain === "") return "";
  return kPlainNumber.test(plain) ? Number(plain) : text;
}

// What the form keeps of a vital typed: the plain form of its number, "" when emptied,
// the text as typed while it reads as no number.
export function vitalText(value: number | "", typed: string): string {
  if (value === "") return "";
  return Number.isFinite(value) ? String(value) : typed;
}

// A vital as it is sent: the plain form of the number it reads as in the interface
// language, "" for none, null when it reads as no number.
function vitalToSend(text: string, language?: string): string | null {
  const parsed = parseNumber(text, kVitalRules, language);
  if (parsed.kind === "empty") return "";
  return parsed.kind === "number" ? String(parsed.value) : null;
}

export function checkConsultation(target: ConsultationTarget, form?: FormValues, language?: string): string | null {
  if (!target.patientUuid?.trim()) return "Patient is required";
  if (form && kVitalNumbers.some((f) => vitalToSend(form[f], language) === null)) return kUnreadableNumber;
  return null;
}

// Every field is sent, an emptied one as "" so that the server clears it; an empty
// consultation date is left to the server, which takes today.
export function consultationBody(
  target: ConsultationTarget,
  form: FormValues,
  completeVisit: boolean,
  language?: string,
): Record<string, unknown> {
  const body: Record<string, unknown> = { patientUuid: target.patientUuid?.trim() };
  if (target.uuid) body.uuid = target.uuid;
  if (target.appointmentUuid) body.appointmentUuid = target.appointmentUuid;
  if (target.practitionerUuid) body.practitionerUuid = target.practitionerUuid;
  for (const f of kFormFields) {
    const v = form[f].trim();
    if (f === "consultationDate" && !v) continue;
    body[f] = (kVitalNumbers as readonly string[]).includes(f) ? (vitalToSend(v, language) ?? v) : v;
  }
  if (completeVisit) body.completeVisit = true;
  return body;
}

// `warning`: the consultation is saved but a part of the save did not follow (its visit's
// payment); saving again tries that part again.
export type SaveOutcome = { ok: true; saved: Consultation; warning?: string } | { ok: false; error: string };

// Saves the consultation; a missing patient is refused before anything is sent.
export async function saveConsultation(
  client: { Post<T>(path: string, body: unknown): Promise<ApiAnswer<T>> },
  target: ConsultationTarget,
  form: FormValues,
  completeVisit: boolean,
  language?: string,
): Promise<SaveOutcome> {
  const problem = checkConsultation(target, form, language);
  if (problem) return { ok: false, error: problem };
  const answer = await client.Post<Consultation>("consultations/upsert", consultationBody(target, form, completeVisit, language));
  const error = answerError(answer, "Failed to save the consultation");
  if (error || !answer.data) return { ok: false, error: error ?? "Failed to save the consultation" };
  return answer.warning ? { ok: true, saved: answer.data, warning: answer.warning } : { ok: true, saved: answer.data };
}

// The editor's state: the stored consultation (null for one not saved yet), the target
// it is saved under, and the form's starting and current values.
export interface EditorState {
  open: Consultation | null;
  target: ConsultationTarget;
  start: FormValues;
  form: FormValues;
}

export function editorFor(open: Consultation | null, target: ConsultationTarget, today: string): EditorState {
  const start = open ? formOf(open) : emptyForm(today);
  return { open, target: open ? targetOf(open) : target, start, form: start };
}

export function targetOf(c: Consultation): ConsultationTarget {
  return { uuid: c.uuid, patientUuid: c.patientUuid, appointmentUuid: c.appointmentUuid, practitionerUuid: c.practitionerUuid };
}

// The answer of a save becomes the open consultation, and the form starts again from it.
export function afterSave(_state: EditorState, saved: Consultation): EditorState {
  const start = formOf(saved);
  return { open: saved, target: targetOf(saved), start, form: start };
}

// A change of the open consultation from elsewhere replaces it only while the user has
// changed nothing; otherwise the user's typing stays.
export function afterRemoteChange(state: EditorState, changed: Consultation): EditorState {
  if (!state.open || state.open.uuid !== changed.uuid) return state;
  if (isDirty(state.start, state.form)) return state;
  return afterSave(state, { ...state.open, ...changed });
}

// The saved consultation takes the place of its entry in a list; a list without it is
// left as it is.
export function replaceEntry<T extends { uuid: string }>(list: T[], saved: T): T[] {
  const at = list.findIndex((c) => c.uuid === saved.uuid);
  if (at < 0) return list;
  const copy = list.slice();
  copy[at] = saved;
  return copy;
}

// A visit can still be completed from the editor while it is open.
export function canCompleteVisit(open: Consultation | null, target: ConsultationTarget): boolean {
  if (!target.appointmentUuid) return false;
  const status = open?.appointmentStatus;
  return !status || status === "scheduled" || status === "arrived" || status === "in_consultation";
}

// The history's filter, as the list route reads it.
export type HistoryFilter = consultations.ListConsultationsRequest;

export const kPatientHistoryLimit = 1000;

export function historyFilter(patch: Partial<HistoryFilter>): HistoryFilter {
  return { patientUuid: "", appointmentUuid: "", practitionerUuid: "", from: "", to: "", search: "", limit: 0, ...patch };
}

export function historyQuery(f: HistoryFilter): Record<string, string | number> {
  return { ...f, search: f.search.trim() };
}

export function addDays(day: string, n: number): string {
  const d = new Date(`${day}T00:00:00`);
  d.setDate(d.getDate() + n);
  return localDay(d);
}

export interface Attachment {
  uuid: string;
  consultationUuid: string;
  label?: string;
  createdAt: string;
  upload: { uuid: string; filename: string; mimeType?: string; size?: number };
}

export const kAcceptedFiles = "image/jpeg,image/png,image/webp,image/gif,image/bmp,image/tiff,image/heic,image/heif,image/avif,application/pdf";

export function isPdf(a: Attachment): boolean {
  return a.upload.mimeType === "application/pdf" || a.upload.filename.toLowerCase().endsWith(".pdf");
}
