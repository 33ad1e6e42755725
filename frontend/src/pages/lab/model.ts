// Laboratory requests as the pages send and read them: the analyses a visit can still be
// given, grouped by panel, the request record with its checks before any call, the result
// a line receives, and the results filter.
import { labPanelLabel } from "../../print/labPanels";
import type { LabRequest, LabRequestItem } from "../../print/records";
import type { Service } from "../services/model";

export type { LabRequest, LabRequestItem };

export interface UploadImage {
  uuid: string;
  filename: string;
  url?: string;
  mimeType?: string;
}

// A request line as the server answers it, with its result file when there is one.
export type RequestItem = LabRequestItem & { resultUpload?: UploadImage };
export type RequestRecord = Omit<LabRequest, "items"> & { items: RequestItem[] | null };

export interface LabResultRow {
  uuid: string;
  labRequestUuid: string;
  name: string;
  resultText?: string;
  resultUpload?: UploadImage;
  createdAt: string;
  consultationUuid?: string;
  appointmentUuid?: string;
  appointmentStatus?: string;
  scheduledAt?: string;
  patientUuid: string;
  patientName: string;
  patientPhone?: string;
}

export interface LabRequestSummary {
  uuid: string;
  requestNumber: string;
  patientUuid: string;
  patientName: string;
  requestedAt: string;
  urgent: boolean;
  itemCount: number;
  voidedAt?: string;
  createdAt: string;
}

// An analysis the form offers: the service and the panel its line is grouped under.
export interface Analysis {
  serviceUuid: string;
  name: string;
  category: string;
}

// The category of an analysis's line: its laboratory panel when it has one, else the
// service's own category.
export function analysisOf(s: Service): Analysis {
  const panel = s.metadata?.labPanel?.trim();
  return { serviceUuid: s.uuid, name: s.name, category: panel || s.category };
}

const fold = (s: string) => s.trim().toLocaleLowerCase();

// The analyses still open to a visit: an analysis already requested for it (by its service,
// or by name for a line that names none) is not offered again.
export function analysesOffered(services: Service[], requested: RequestItem[]): Analysis[] {
  const services_ = new Set(requested.map((i) => i.serviceUuid).filter(Boolean));
  const names = new Set(requested.map((i) => fold(i.name)));
  return services
    .filter((s) => s.category === "analyse" && !services_.has(s.uuid) && !names.has(fold(s.name)))
    .map(analysisOf);
}

export interface Group<T> {
  category: string;
  label: string;
  items: T[];
}

// Lines grouped by their category, groups in label order and lines by name within each.
export function byCategory<T extends { category: string; name: string }>(rows: T[]): Group<T>[] {
  const groups = new Map<string, T[]>();
  for (const r of rows) {
    const list = groups.get(r.category);
    if (list) list.push(r);
    else groups.set(r.category, [r]);
  }
  return [...groups.entries()]
    .map(([category, items]) => ({ category, label: labPanelLabel(category), items: [...items].sort((a, b) => a.name.localeCompare(b.name)) }))
    .sort((a, b) => a.label.localeCompare(b.label));
}

export interface RequestContext {
  patientUuid?: string;
  consultationUuid?: string;
  appointmentUuid?: string;
  practitionerUuid?: string;
}

export interface RequestDraft {
  clinicalInfo: string;
  urgent: boolean;
  items: Analysis[];
}

export type Checked<T> = { ok: true; body: T } | { ok: false; error: string };

const blank = (s: string | undefined | null) => !s || s.trim() === "";

export function requestBody(ctx: RequestContext, draft: RequestDraft): Checked<Record<string, unknown>> {
  if (blank(ctx.patientUuid)) return { ok: false, error: "The patient is required" };
  if (draft.items.length === 0) return { ok: false, error: "Pick at least one analysis" };
  for (const item of draft.items) {
    if (blank(item.name)) return { ok: false, error: "Every analysis needs a name" };
    if (blank(item.category)) return { ok: false, error: "Every analysis needs a category" };
  }
  const out: Record<string, unknown> = { patientUuid: ctx.patientUuid, urgent: draft.urgent };
  for (const k of ["consultationUuid", "appointmentUuid", "practitionerUuid"] as const) if (!blank(ctx[k])) out[k] = ctx[k];
  if (!blank(draft.clinicalInfo)) out.clinicalInfo = draft.clinicalInfo.trim();
  out.items = draft.items.map((i) => ({ serviceUuid: i.serviceUuid, name: i.name.trim(), category: i.category }));
  return { ok: true, body: out };
}

// What a line's result becomes: the text typed and the file kept or chosen. A value left
// out is cleared by the server, so both are always sent when present.
export function resultBody(text: string, uploadUuid: string | null): Record<string, string> {
  const out: Record<string, string> = {};
  if (text.trim() !== "") out.resultText = text;
  if (uploadUuid) out.resultUploadUuid = uploadUuid;
  return out;
}

export const isPending = (i: { resultText?: string; resultUploadUuid?: string; resultUpload?: unknown }) =>
  i.resultText === undefined && !i.resultUploadUuid && !i.resultUpload;

export interface ResultsFilter {
  search: string;
  pendingOnly: boolean;
  from: string;
  to: string;
  page: number;
  perPage: number;
}

// The query of GET lab-requests/results. The upper bound is a day, and the server compares
// it with instants: the day after it is sent so that the whole last day is in.
export function resultsQuery(f: ResultsFilter): Record<string, string | number | boolean> {
  const q: Record<string, string | number | boolean> = { page: Math.max(1, Math.floor(f.page) || 1), perPage: Math.min(200, Math.max(1, Math.floor(f.perPage) || 50)) };
  const search = f.search.trim();
  if (search) q.search = search;
  if (f.pendingOnly) q.pendingOnly = true;
  if (f.from) q.from = f.from;
  if (f.to) q.to = dayAfter(f.to);
  return q;
}

export function dayAfter(day: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return day;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + 1));
  return d.toISOString().slice(0, 10);
}

// The roles the server lets issue, record and void.
export const canWriteClinical = (role: string | undefined) => role === "doctor" || role === "manager" || role === "admin";
