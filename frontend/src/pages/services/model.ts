// The clinic's billable services as the services page reads and sends them: the record,
// the form's checks and body, the list filter, and the marks of the reference catalogue.
import { foldForMatch } from "../../lib/forms";
import { kLabPanels } from "../../print/labPanels";
import type { services } from "../../bridge/generated";

export const kCategories = [
  { value: "visite", label: "Visit" },
  { value: "analyse", label: "Analysis" },
  { value: "acte", label: "Procedure" },
  { value: "imagerie", label: "Imaging" },
  { value: "autre", label: "Other service" },
] as const;
export type Category = (typeof kCategories)[number]["value"];

export const kSpecimens = [
  { value: "blood", label: "Blood" },
  { value: "urine", label: "Urine" },
  { value: "stool", label: "Stool" },
  { value: "swab", label: "Swab" },
  { value: "other", label: "Other specimen" },
] as const;

export const kResultTypes = [
  { value: "quantitative", label: "Quantitative" },
  { value: "qualitative", label: "Qualitative" },
  { value: "descriptive", label: "Descriptive" },
] as const;

export const kReferenceRangeKeys = ["general", "male", "female", "child"] as const;
export type ReferenceRange = Partial<Record<(typeof kReferenceRangeKeys)[number], string>>;

// The panel picker: every panel code in the print module's order, labelled as it prints.
export function labPanelOptions(): { value: string; label: string }[] {
  return kLabPanels.map((p) => ({ value: p.code, label: p.label }));
}

export interface ServiceMetadata {
  labPanel?: string;
  specimen?: string;
  shortName?: string;
  unit?: string;
  referenceRange?: ReferenceRange;
  notes?: string;
  resultType?: string;
  priceIsEstimate?: boolean;
  type?: string;
  loincCode?: string;
  referenceRangeIsEstimate?: boolean;
}

export interface Service {
  uuid: string;
  slug?: string;
  name: string;
  category: string;
  price?: number | null;
  specialtyIds?: string[] | null;
  isActive: boolean;
  metadata?: ServiceMetadata | null;
  isManual?: boolean;
}

export interface ServiceForm {
  uuid?: string;
  name: string;
  category: string;
  // A number, or "" while the field is empty.
  price: number | "";
  specialtyIds: string[];
  isActive: boolean;
  metadata: ServiceMetadata;
}

export type Problem = { field: string; message: string };

export function emptyServiceForm(): ServiceForm {
  return { name: "", category: "visite", price: "", specialtyIds: [], isActive: true, metadata: { priceIsEstimate: false } };
}

export function serviceFormOf(s: Service): ServiceForm {
  return {
    uuid: s.uuid,
    name: s.name,
    category: s.category,
    price: typeof s.price === "number" ? s.price : "",
    specialtyIds: s.specialtyIds ?? [],
    isActive: s.isActive,
    metadata: { priceIsEstimate: false, ...(s.metadata ?? {}) },
  };
}

// The first failing check; null when the form may be sent. The price is refused below 0
// although the server would store it.
export function checkService(f: ServiceForm): Problem | null {
  if (!f.name.trim()) return { field: "name", message: "A service name is required" };
  if (!kCategories.some((c) => c.value === f.category)) return { field: "category", message: "Choose a category from the list" };
  if (f.price !== "" && (!Number.isFinite(f.price) || f.price < 0)) return { field: "price", message: "The price can't be negative" };
  return null;
}

function trimmed(v: string | undefined): string | undefined {
  const t = v?.trim();
  return t ? t : undefined;
}

// The body of a save: `isActive` always present (the server reads its absence as false);
// the metadata's empty texts left out, so a stored value the form does not show (an
// imported entry's type or LOINC code) travels back as it came.
export function serviceBody(f: ServiceForm): Record<string, unknown> {
  const m = f.metadata;
  const metadata: ServiceMetadata = { priceIsEstimate: !!m.priceIsEstimate };
  const texts = ["labPanel", "specimen", "shortName", "unit", "notes", "resultType", "type", "loincCode"] as const;
  for (const key of texts) {
    const v = trimmed(m[key]);
    if (v !== undefined) metadata[key] = v;
  }
  const range: ReferenceRange = {};
  for (const key of kReferenceRangeKeys) {
    const v = trimmed(m.referenceRange?.[key]);
    if (v !== undefined) range[key] = v;
  }
  if (Object.keys(range).length > 0) metadata.referenceRange = { general: range.general ?? "", ...range };
  if (m.referenceRangeIsEstimate) metadata.referenceRangeIsEstimate = true;
  const body: Record<string, unknown> = {
    name: f.name.trim(),
    category: f.category,
    specialtyIds: f.specialtyIds,
    isActive: f.isActive,
    metadata,
  };
  if (f.uuid) body.uuid = f.uuid;
  if (f.price !== "") body.price = f.price;
  return body;
}

// ---- the list filter ----

export type ServiceFilter = services.ListServicesRequest;

export const kDefaultServiceFilter: ServiceFilter = { search: "", category: "", manualOnly: false, activeOnly: false, page: 1, perPage: 50 };

export function clampPerPage(n: number): number {
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(200, Math.floor(n));
}

// The query of GET services/list: empty texts and false flags left out.
export function serviceListQuery(f: ServiceFilter): Record<string, string | number | boolean> {
  const q: Record<string, string | number | boolean> = { page: Math.max(1, Math.floor(f.page)), perPage: clampPerPage(f.perPage) };
  if (f.search.trim()) q.search = f.search.trim();
  if (f.category) q.category = f.category;
  if (f.manualOnly) q.manualOnly = true;
  if (f.activeOnly) q.activeOnly = true;
  return q;
}

// ---- the reference catalogue ----

export interface CatalogEntry {
  slug: string;
  name: string;
  category: string;
  specialtyIds?: string[];
  priceMin?: number;
  priceMedian?: number;
  priceMax?: number;
  metadata?: ServiceMetadata;
}

// The catalogue's types under each category; the first is the one an entry without its
// own type falls under.
export const kCatalogTypes: Record<Category, { value: string; label: string }[]> = {
  visite: [{ value: "consultation_medicale", label: "Medical consultation" }],
  analyse: [
    { value: "parametre_biologique", label: "Biological parameter" },
    { value: "examen_biologique", label: "Biological examination" },
  ],
  acte: [
    { value: "autre_acte_soin", label: "Care procedure" },
    { value: "acte_chirurgical", label: "Surgical procedure" },
    { value: "acte_dentaire", label: "Dental procedure" },
  ],
  imagerie: [
    { value: "imagerie", label: "Imaging" },
    { value: "imagerie_medicale", label: "Medical imaging" },
    { value: "radiographie", label: "Radiography" },
    { value: "scanner_irm", label: "CT and MRI" },
  ],
  autre: [{ value: "autre", label: "Other service" }],
};

// The specialty labels a practitioner's profile holds, with the catalogue's identifiers.
export const kSpecialtyMap: { label: string; ids: string[] }[] = [
  { label: "Médecine générale", ids: ["med_generaliste"] },
  { label: "Cardiologie", ids: ["cardio"] },
  { label: "Pédiatrie", ids: ["pediatrie"] },
  { label: "Gynécologie-Obstétrique", ids: ["gyneco_obstetrique"] },
  { label: "Dermatologie", ids: ["dermato"] },
  { label: "ORL", ids: ["orl"] },
  { label: "Ophtalmologie", ids: ["ophtalmo"] },
];

// The identifiers of a specialty label, read without regard to case or accents.
export function specialtyIdsOf(label: string | undefined | null): string[] {
  if (!label) return [];
  const folded = foldForMatch(label);
  return kSpecialtyMap.find((s) => foldForMatch(s.label) === folded)?.ids ?? [];
}

export interface CatalogMarks {
  // The specialty label the entry is recommended for, or null.
  recommendedFor: string | null;
  alreadyImported: boolean;
}

// An entry is recommended when it belongs to the active practitioner's specialty, and
// already imported when a service of the clinic has its slug.
export function catalogMarks(entry: CatalogEntry, practitionerSpecialty: string | null | undefined, clinicSlugs: ReadonlySet<string>): CatalogMarks {
  const ids = specialtyIdsOf(practitionerSpecialty);
  const recommended = ids.some((id) => (entry.specialtyIds ?? []).includes(id));
  return { recommendedFor: recommended ? (practitionerSpecialty ?? "").trim() : null, alreadyImported: clinicSlugs.has(entry.slug) };
}

export function defaultImportPrice(entry: CatalogEntry): number | "" {
  return typeof entry.priceMedian === "number" ? entry.priceMedian : "";
}

// The body of POST services/import: one selection per chosen entry, in the order chosen.
export function importBody(chosen: { slug: string; price: number | "" }[]): { selections: { slug: string; price?: number }[] } {
  return { selections: chosen.map((c) => (c.price === "" ? { slug: c.slug } : { slug: c.slug, price: c.price })) };
}

export function checkImportPrices(chosen: { price: number | "" }[]): string | null {
  return chosen.some((c) => c.price !== "" && (!Number.isFinite(c.price) || c.price < 0)) ? "The price can't be negative" : null;
}
