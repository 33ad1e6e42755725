// The drug catalogue as its page holds it: the list filter, the counts, and the record of a
// drug entered by hand.
import type { QueryValues } from "../../api/client";
import type { drugs } from "../../bridge/generated";

export interface CatalogueDrug {
  id?: number;
  uuid: string;
  catalogId?: string;
  registration?: string;
  code?: string;
  dci?: string;
  brand: string;
  form?: string;
  dosage?: string;
  packaging?: string;
  list?: string;
  hospital: boolean;
  retail: boolean;
  kind?: string;
  origin?: string;
  laboratory?: string;
  country?: string;
  status: string;
  isManual: boolean;
  catalogEdition?: string;
}

export type DrugStats = drugs.DrugStats;

// The edition of the small catalogue a build embeds without the official files: the checks
// then know only a few drugs, and users are told so.
export const kSampleEdition = "0000-00 SAMPLE";
export const kSampleCatalogueNotice = "Sample drug catalogue: checks cover only a few drugs. Import the national nomenclature on the Drugs page.";
export const isSampleEdition = (edition: string | undefined | null) => (edition ?? "").trim() === kSampleEdition;

export type DrugFilter = drugs.ListDrugsRequest;

export const kDrugPerPage = 50;

export function emptyDrugFilter(): DrugFilter {
  return { search: "", status: "", list: "", code: "", retailOnly: false, manualOnly: false, activeOnly: false, page: 1, perPage: kDrugPerPage };
}

export function drugQuery(f: DrugFilter): QueryValues {
  const perPage = Number.isFinite(f.perPage) ? Math.min(200, Math.max(1, Math.trunc(f.perPage))) : kDrugPerPage;
  return {
    search: f.search.trim(),
    status: f.status,
    list: f.list,
    code: f.code.trim(),
    retailOnly: f.retailOnly ? "true" : "false",
    manualOnly: f.manualOnly ? "true" : "false",
    activeOnly: f.activeOnly ? "true" : "false",
    page: Math.max(1, Math.trunc(f.page) || 1),
    perPage,
  };
}

export const kLists = ["I", "II", "narcotic"] as const;
export const kKinds: [string, string][] = [
  ["generic", "Generic"],
  ["reference", "Brand"],
  ["biologic", "Biologic"],
];
export const kOrigins: [string, string][] = [
  ["local", "Made in Algeria"],
  ["imported", "Imported"],
];
export const kStatuses: [string, string][] = [
  ["active", "Active"],
  ["not_renewed", "Not renewed"],
  ["withdrawn", "Withdrawn"],
];
export const kListLabels: Record<string, string> = { I: "List I", II: "List II", narcotic: "Narcotic" };

const kTextFields = ["brand", "dci", "form", "dosage", "packaging", "registration", "code", "laboratory", "country"] as const;
type TextField = (typeof kTextFields)[number];

export type DrugForm = Record<TextField, string> & {
  uuid?: string;
  list: string;
  kind: string;
  origin: string;
  status: string;
  hospital: boolean;
  retail: boolean;
};

export function drugFormOf(d: CatalogueDrug | null): DrugForm {
  const form = {} as DrugForm;
  for (const f of kTextFields) form[f] = String(d?.[f] ?? "");
  form.uuid = d?.uuid;
  form.list = d?.list ?? "";
  form.kind = d?.kind ?? "";
  form.origin = d?.origin ?? "";
  form.status = d?.status || "active";
  form.hospital = d?.hospital ?? false;
  form.retail = d?.retail ?? true;
  return form;
}

export function drugFormRefusal(form: DrugForm): string | null {
  return form.brand.trim() ? null : "A drug name is required";
}

// The upsert body, texts trimmed. The server keeps a stored value that is not sent, so an
// edit sends every field (an emptied one as empty text) while a new drug leaves blanks out.
export function drugBody(form: DrugForm): Record<string, unknown> {
  const body: Record<string, unknown> = { hospital: form.hospital, retail: form.retail };
  const editing = Boolean(form.uuid);
  if (form.uuid) body.uuid = form.uuid;
  for (const f of kTextFields) {
    const v = form[f].trim();
    if (v || editing) body[f] = v;
  }
  for (const f of ["list", "kind", "origin"] as const) if (form[f] || editing) body[f] = form[f];
  if (form.status) body.status = form.status;
  return body;
}
