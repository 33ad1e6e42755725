// Issued documents as the pages send and read them: the seven types, the issue and preview
// records with the checks made before any call, the fill-in values a body asks for, and
// the list filter.
import type { IssuedDocument } from "../../print/records";

export type { IssuedDocument };

export const kDocTypes = [
  { value: "certificate_general", label: "General certificate" },
  { value: "certificate_sport", label: "Sport fitness certificate" },
  { value: "certificate_rest", label: "Rest / sick leave certificate" },
  { value: "referral", label: "Referral letter" },
  { value: "consultation_report", label: "Consultation report" },
  { value: "fitness_certificate", label: "Fitness certificate" },
  { value: "custom", label: "Custom document" },
] as const;
export type DocType = (typeof kDocTypes)[number]["value"];

export function docTypeLabel(type: string): string {
  return kDocTypes.find((d) => d.value === type)?.label ?? type;
}

export interface DocumentTemplate {
  uuid: string;
  practitionerUuid?: string;
  docType: string;
  name: string;
  body: string;
  isDefault: boolean;
}

export interface DocumentSummary {
  uuid: string;
  documentNumber: string;
  patientUuid: string;
  patientName: string;
  practitionerUuid: string;
  consultationUuid?: string;
  appointmentUuid?: string;
  docType: string;
  title: string;
  issuedAt: string;
  voidReason?: string;
  voidedAt?: string;
  createdAt: string;
}

export interface Pagination {
  page: number;
  perPage: number;
  total: number;
  totalPages: number;
  hasMore?: boolean;
}

// The values a body's placeholders are filled with, each with the placeholder it fills.
export const kFillIns = [
  { key: "motif", placeholder: "[MOTIF]", label: "Motif", kind: "text" },
  { key: "diagnosis", placeholder: "[DIAGNOSIS]", label: "Diagnosis", kind: "text" },
  { key: "plan", placeholder: "[PLAN]", label: "Plan", kind: "text" },
  { key: "restStartDate", placeholder: "[REST_START_DATE]", label: "Rest from", kind: "date" },
  { key: "restEndDate", placeholder: "[REST_END_DATE]", label: "Rest until", kind: "date" },
  { key: "referralTo", placeholder: "[REFERRAL_TO]", label: "Referred to", kind: "text" },
  { key: "referralReason", placeholder: "[REFERRAL_REASON]", label: "Reason for referral", kind: "text" },
  { key: "custom1", placeholder: "[CUSTOM_1]", label: "Custom value 1", kind: "text" },
  { key: "custom2", placeholder: "[CUSTOM_2]", label: "Custom value 2", kind: "text" },
] as const;
export type FillInKey = (typeof kFillIns)[number]["key"];
export type FillIns = Record<FillInKey, string>;

export function emptyFillIns(): FillIns {
  const out = {} as FillIns;
  for (const f of kFillIns) out[f.key] = "";
  return out;
}

// The fill-in fields a body asks for: those whose placeholder it holds; the rest day count
// comes from the two rest dates, so it asks for both.
export function fillInsAskedBy(body: string): FillInKey[] {
  const asked = new Set<FillInKey>();
  for (const f of kFillIns) if (body.includes(f.placeholder)) asked.add(f.key);
  if (body.includes("[REST_DAYS]")) {
    asked.add("restStartDate");
    asked.add("restEndDate");
  }
  return kFillIns.map((f) => f.key).filter((k) => asked.has(k));
}

// Who and what visit the document is for; not typed by the user.
export interface DocumentContext {
  patientUuid?: string;
  practitionerUuid?: string;
  consultationUuid?: string;
  appointmentUuid?: string;
}

export interface DocumentDraft {
  docType: string;
  // The template the body came from, and its body as it came: an unchanged body is left to
  // the server, which then records the template on the document.
  template: DocumentTemplate | null;
  title: string;
  body: string;
  issuedAt: string;
  values: FillIns;
}

export type Checked<T> = { ok: true; body: T } | { ok: false; error: string };

const blank = (s: string | undefined | null) => !s || s.trim() === "";
const optional = (s: string | undefined) => (blank(s) ? undefined : s);

function withValues(out: Record<string, unknown>, values: FillIns) {
  for (const f of kFillIns) if (values[f.key] !== "") out[f.key] = values[f.key];
  return out;
}

export function previewBody(ctx: DocumentContext, draft: DocumentDraft): Checked<Record<string, unknown>> {
  if (blank(draft.body)) return { ok: false, error: "Body is required" };
  if (blank(ctx.patientUuid)) return { ok: false, error: "The patient is required" };
  const out: Record<string, unknown> = { body: draft.body, patientUuid: ctx.patientUuid };
  if (!blank(ctx.practitionerUuid)) out.practitionerUuid = ctx.practitionerUuid;
  return { ok: true, body: withValues(out, draft.values) };
}

export function issueBody(ctx: DocumentContext, draft: DocumentDraft): Checked<Record<string, unknown>> {
  if (blank(ctx.patientUuid)) return { ok: false, error: "The patient is required" };
  const out: Record<string, unknown> = { patientUuid: ctx.patientUuid, docType: draft.docType };
  for (const k of ["practitionerUuid", "consultationUuid", "appointmentUuid"] as const) {
    const v = optional(ctx[k]);
    if (v) out[k] = v;
  }
  if (draft.template) out.templateUuid = draft.template.uuid;
  if (!blank(draft.title)) out.title = draft.title.trim();
  // A body the user changed is sent as it stands; the template's own is resolved by the
  // server from the template itself.
  if (!draft.template || draft.body !== draft.template.body) out.body = draft.body;
  if (!blank(draft.issuedAt)) out.issuedAt = draft.issuedAt;
  return { ok: true, body: withValues(out, draft.values) };
}

// The template a type starts with: the default first (the server lists defaults first),
// else the first one, else none.
export function firstTemplate(templates: DocumentTemplate[]): DocumentTemplate | null {
  return templates.find((t) => t.isDefault) ?? templates[0] ?? null;
}

// The draft once another template (or none) is chosen: its body and name replace the
// current ones; the values typed stay.
export function withTemplate(draft: DocumentDraft, template: DocumentTemplate | null): DocumentDraft {
  return { ...draft, template, body: template?.body ?? "", title: template?.name ?? "" };
}

export interface DocumentFilter {
  search: string;
  from: string;
  to: string;
  includeVoided: boolean;
  patientUuid?: string;
  consultationUuid?: string;
  page: number;
  perPage: number;
}

// The query of GET documents/list: empty texts and false flags left out.
export function documentListQuery(f: DocumentFilter): Record<string, string | number | boolean> {
  const q: Record<string, string | number | boolean> = { page: Math.max(1, Math.floor(f.page) || 1), perPage: Math.min(200, Math.max(1, Math.floor(f.perPage) || 50)) };
  const search = f.search.trim();
  if (search) q.search = search;
  if (f.from) q.from = f.from;
  if (f.to) q.to = f.to;
  if (f.includeVoided) q.includeVoided = true;
  if (f.patientUuid) q.patientUuid = f.patientUuid;
  if (f.consultationUuid) q.consultationUuid = f.consultationUuid;
  return q;
}
