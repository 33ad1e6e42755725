// The spreadsheet import as the settings page runs it: the parsed rows become patients,
// past consultations and appointments through the clinic server's ordinary routes, in that
// order, each linked to its patient through the patient's import ID. What fails, and what
// a stop leaves untried, is gathered for the failures workbook, together with the patients
// already made, so that importing that workbook again links to them instead of making them
// twice.
import type { imports } from "../../bridge/generated";
import { isLanguage, type Language } from "../../i18n";
import { checkPatient, patientBody, type PatientForm } from "../patients/model";
import { kSheetNames, valuesByColumn, type SheetKind } from "./importSheets";

export type ImportPreview = imports.ImportPreview;
export type ImportedPatient = imports.ImportedPatient;
export type ImportedConsultation = imports.ImportedConsultation;
export type ImportedAppointment = imports.ImportedAppointment;
export type FailedImportRow = imports.FailedImportRow;

export const kLinkedPatientFailed = "The linked patient failed to import, so this row was skipped";

// The workbook's language: the interface's when it is one the import speaks, else French.
export function importLanguage(language: string): Language {
  return isLanguage(language) ? language : "fr";
}

// A preview carrying nothing at all: picking such a file does nothing.
export function isEmptyPreview(p: ImportPreview | null | undefined): boolean {
  return !p || [p.patients, p.consultations, p.appointments, p.issues].every((l) => !l || l.length === 0);
}

// The patient's notes: the row's notes, its allergies and its chronic conditions, the
// present ones joined by a blank line.
export function patientNotes(row: Pick<ImportedPatient, "notes" | "allergies" | "chronicConditions">): string {
  const parts: string[] = [];
  const notes = (row.notes ?? "").trim();
  const allergies = (row.allergies ?? "").trim();
  const conditions = (row.chronicConditions ?? "").trim();
  if (notes) parts.push(notes);
  if (allergies) parts.push(`Allergies: ${allergies}`);
  if (conditions) parts.push(`Chronic conditions: ${conditions}`);
  return parts.join("\n\n");
}

// The allergens of a patient's "Allergies" column: split on commas and semicolons, trimmed,
// repeats dropped. Each becomes an allergy of its own (the notes keep the column as it is),
// so the allergy checks see the imported patients' allergies too.
export function allergensOf(text: string | undefined): string[] {
  const out: string[] = [];
  for (const piece of (text ?? "").split(/[,;]/)) {
    const allergen = piece.trim();
    if (allergen && !out.some((a) => a.toLocaleLowerCase() === allergen.toLocaleLowerCase())) out.push(allergen);
  }
  return out;
}

export function patientFormOf(row: ImportedPatient): PatientForm {
  const notes = patientNotes(row);
  const form: PatientForm = { firstName: row.firstName };
  const copy = ["lastName", "dateOfBirth", "sex", "phoneNumber", "address", "nationalId", "bloodType", "insuranceType"] as const;
  for (const key of copy) if (row[key]) form[key] = row[key];
  if (notes) form.notes = notes;
  return form;
}

// A local calendar day and an H:MM or HH:MM time as the instant they name in this
// station's time zone; null when either does not read.
export function localInstant(day: string, time: string): string | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  const t = /^(\d{1,2}):(\d{2})$/.exec(time);
  if (!d || !t) return null;
  const at = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), Number(t[1]), Number(t[2]));
  return Number.isNaN(at.getTime()) ? null : at.toISOString();
}

export function consultationBody(row: ImportedConsultation, patientUuid: string): Record<string, unknown> {
  const body: Record<string, unknown> = { patientUuid, consultationDate: row.consultationDate };
  const createdAt = localInstant(row.consultationDate, row.consultationTime);
  if (createdAt) body.createdAt = createdAt;
  const optional = ["followUpDate", "weight", "height", "bloodPressure", "temperature", "motif", "examNotes", "diagnosis", "plan"] as const;
  for (const key of optional) if (row[key]) body[key] = row[key];
  return body;
}

export function appointmentBody(row: ImportedAppointment, patientUuid: string): Record<string, unknown> {
  const body: Record<string, unknown> = { patientUuid };
  const scheduledAt = localInstant(row.scheduledDate, row.scheduledTime);
  if (scheduledAt) body.scheduledAt = scheduledAt;
  if (row.visitType) body.visitType = row.visitType;
  if (row.notes) body.notes = row.notes;
  return body;
}

// One call to the clinic server: the created record's UUID, or the refusal's text.
export type Created = { uuid: string } | { error: string };

// Patients sent in one request: one round trip and one commit for them all on the clinic
// server, each row still answered on its own. The bound on the bodies' text (at most three
// bytes a character once sent) keeps a request of long rows inside the server's 1 MiB.
export const kPatientsPerRequest = 50;
export const kPatientTextPerRequest = 256 * 1024;

// Duplicate checks asked in one request before the import starts.
export const kDuplicateChecksPerRequest = 100;

export interface ImportDeps {
  // New patients, answered row by row in the order sent.
  createPatients(bodies: Record<string, unknown>[]): Promise<Created[]>;
  // Rows a request carries; kPatientsPerRequest unless given.
  patientsPerRequest?: number;
  createConsultation(body: Record<string, unknown>): Promise<Created>;
  createAppointment(body: Record<string, unknown>): Promise<Created>;
  // One free-text allergy of a patient just created (severity "unknown").
  createAllergy?(body: Record<string, unknown>): Promise<Created>;
  // Asked before each row, or each request of patients; true once the user asked to stop.
  stopped(): boolean;
  progress(stage: SheetKind, done: number, total: number): void;
  // A check's or the server's text in the import language.
  translate(text: string): string;
}

export interface ImportOutcome {
  patients: number;
  // Allergies recorded from the patients' "Allergies" column, and the reasons of those
  // that could not be (their patient stays created).
  allergies?: number;
  allergyFailures?: string[];
  consultations: number;
  appointments: number;
  // Rows that were tried and failed, with their reasons.
  failed: FailedImportRow[];
  // The patients made by this import (and those an earlier one made), as rows that a new
  // import of the failures workbook links to.
  created: FailedImportRow[];
  // Rows never tried because the user stopped.
  notTried: FailedImportRow[];
  stopped: boolean;
}

export async function runImport(preview: ImportPreview, language: Language, deps: ImportDeps): Promise<ImportOutcome> {
  const out: ImportOutcome = { patients: 0, consultations: 0, appointments: 0, failed: [], created: [], notTried: [], stopped: false };
  const uuidOf = new Map<string, string>();
  for (const known of preview.knownPatients ?? []) uuidOf.set(known.importId, known.uuid);
  const row = (kind: SheetKind, record: { rowNumber: number }, extra: Partial<FailedImportRow>): FailedImportRow => ({
    sheet: kSheetNames[kind][language],
    rowNumber: record.rowNumber,
    values: valuesByColumn(kind, language, record),
    reason: "",
    ...extra,
  });
  const fail = (kind: SheetKind, record: { rowNumber: number }, reason: string) =>
    out.failed.push(row(kind, record, { reason: deps.translate(reason), status: "failed" }));

  // Rows whose patient was made by an earlier import stay linkable in the next workbook.
  for (const known of preview.knownPatients ?? []) {
    out.created.push({
      sheet: kSheetNames.patients[language],
      rowNumber: 0,
      values: valuesByColumn("patients", language, { importId: known.importId }),
      reason: "",
      status: "created",
      patientUuid: known.uuid,
    });
  }

  async function stage<T extends { rowNumber: number }>(kind: SheetKind, rows: T[], one: (r: T) => Promise<boolean>) {
    deps.progress(kind, 0, rows.length);
    for (let i = 0; i < rows.length; i++) {
      if (out.stopped || deps.stopped()) {
        out.stopped = true;
        for (const r of rows.slice(i)) out.notTried.push(row(kind, r, { status: "not_imported" }));
        return;
      }
      await one(rows[i]);
      deps.progress(kind, i + 1, rows.length);
    }
  }

  // The patients go in requests of several rows: a stop is heard before each request, and
  // the rows of a request sent complete with their own answers.
  const patients = preview.patients ?? [];
  const perRequest = Math.max(1, deps.patientsPerRequest ?? kPatientsPerRequest);
  deps.progress("patients", 0, patients.length);
  for (let i = 0; i < patients.length; ) {
    if (deps.stopped()) {
      out.stopped = true;
      for (const r of patients.slice(i)) out.notTried.push(row("patients", r, { status: "not_imported" }));
      break;
    }
    const chunk: { p: ImportedPatient; problem: string | null; body: Record<string, unknown> | null }[] = [];
    let text = 0;
    while (i < patients.length && chunk.length < perRequest) {
      const p = patients[i];
      const form = patientFormOf(p);
      const problem = checkPatient(form)?.message ?? null;
      const body = problem ? null : patientBody(form);
      const size = body ? JSON.stringify(body).length : 0;
      if (chunk.some((c) => c.body) && text + size > kPatientTextPerRequest) break;
      chunk.push({ p, problem, body });
      text += size;
      i++;
    }
    const bodies = chunk.flatMap((c) => (c.body ? [c.body] : []));
    const answers = bodies.length > 0 ? await deps.createPatients(bodies) : [];
    let next = 0;
    for (const { p, problem, body } of chunk) {
      if (problem || !body) {
        fail("patients", p, problem ?? "");
        continue;
      }
      const answer = answers[next++] ?? { error: "Failed to create the patient" };
      if ("error" in answer) {
        fail("patients", p, answer.error);
        continue;
      }
      uuidOf.set(p.importId, answer.uuid);
      out.patients++;
      if (deps.createAllergy) {
        for (const allergen of allergensOf(p.allergies)) {
          const made = await deps.createAllergy({ patientUuid: answer.uuid, allergen, severity: "unknown" });
          if ("error" in made) (out.allergyFailures ??= []).push(`${allergen}: ${deps.translate(made.error)}`);
          else out.allergies = (out.allergies ?? 0) + 1;
        }
      }
      out.created.push(row("patients", p, { status: "created", patientUuid: answer.uuid }));
    }
    deps.progress("patients", i, patients.length);
  }

  await stage("consultations", preview.consultations ?? [], async (c) => {
    const patientUuid = uuidOf.get(c.patientImportId);
    if (!patientUuid) return fail("consultations", c, kLinkedPatientFailed), false;
    const answer = await deps.createConsultation(consultationBody(c, patientUuid));
    if ("error" in answer) return fail("consultations", c, answer.error), false;
    out.consultations++;
    return true;
  });

  await stage("appointments", preview.appointments ?? [], async (a) => {
    const patientUuid = uuidOf.get(a.patientImportId);
    if (!patientUuid) return fail("appointments", a, kLinkedPatientFailed), false;
    const answer = await deps.createAppointment(appointmentBody(a, patientUuid));
    if ("error" in answer) return fail("appointments", a, answer.error), false;
    out.appointments++;
    return true;
  });
  return out;
}

const kSheetOrder: SheetKind[] = ["patients", "consultations", "appointments"];

// The rows of the failures workbook: the parse's refused rows and the import's failed
// ones, the patients made (so their other rows link to them again) and, after a stop, the
// rows not tried; sheet by sheet, by row number.
export function rowsToExport(preview: ImportPreview, outcome: ImportOutcome | null): FailedImportRow[] {
  const issues: FailedImportRow[] = (preview.issues ?? [])
    .filter((i) => i.severity === "error")
    .map((i) => ({ sheet: i.sheet, rowNumber: i.rowNumber, values: i.values ?? {}, reason: i.message, status: "failed" }));
  const rows = [...issues, ...(outcome ? [...outcome.failed, ...outcome.created, ...outcome.notTried] : [])];
  const rank = (sheet: string) => {
    const i = kSheetOrder.findIndex((k) => Object.values(kSheetNames[k]).includes(sheet));
    return i >= 0 ? i : kSheetOrder.length;
  };
  return rows
    .map((r, i) => ({ r, i }))
    .sort((a, b) => rank(a.r.sheet) - rank(b.r.sheet) || a.r.rowNumber - b.r.rowNumber || a.i - b.i)
    .map(({ r }) => r);
}

// Whether anything is left that a failures workbook would bring back.
export function hasRowsToRedo(preview: ImportPreview, outcome: ImportOutcome | null): boolean {
  const issues = (preview.issues ?? []).some((i) => i.severity === "error");
  return issues || (!!outcome && (outcome.failed.length > 0 || outcome.notTried.length > 0));
}
