// The prescription as the form holds it: its lines, the checks a line passes before it
// joins the prescription (its own fields, then the patient's allergies and the other lines'
// interactions), what a save sends and what its answer changes in the lists.
import type { ApiAnswer, QueryValues, RequestClient } from "../../api/client";
import type { Prescription, PrescriptionItem } from "../../print/records";

export type { Prescription, PrescriptionItem };

export type MealTiming = "none" | "before" | "after";

// A line being written: the stored line without its uuid.
export type DraftLine = Omit<PrescriptionItem, "uuid">;

export interface PrescriptionSummary {
  uuid: string;
  consultationUuid: string;
  patientUuid: string;
  patientFirstName: string;
  patientLastName?: string;
  practitionerUuid: string;
  practitionerName?: string;
  duplicatedFromUuid?: string;
  ordonnanceNumber: string;
  prescribedAt: string;
  diagnosis?: string;
  isVoided: boolean;
  voidReason?: string;
  itemCount: number;
  createdAt: string;
}

export interface Drug {
  uuid: string;
  brand: string;
  dci?: string;
  form?: string;
  dosage?: string;
  packaging?: string;
  list?: string;
  status: string;
  retail?: boolean;
  hospital?: boolean;
  isFavorite?: boolean;
  useCount?: number;
}

export const kNewLineDuration = "7 jours";

export function newLine(): DraftLine {
  return {
    dci: "",
    quantity: 1,
    dose: "",
    morning: false,
    noon: false,
    evening: false,
    bedtime: false,
    asNeeded: false,
    mealTiming: "none",
    duration: kNewLineDuration,
    renewals: 0,
    doNotSubstitute: false,
  };
}

// A line started from a catalogue drug: its DCI and catalogue fields, the new-line defaults.
export function lineFromDrug(drug: Drug): DraftLine {
  const line = newLine();
  line.drugUuid = drug.uuid;
  line.dci = drug.dci ?? "";
  line.brand = drug.brand || undefined;
  line.form = drug.form || undefined;
  line.strength = drug.dosage || undefined;
  line.packaging = drug.packaging || undefined;
  line.drugList = drug.list || undefined;
  line.drugStatus = drug.status || undefined;
  return line;
}

// A stored line written again (a duplicated prescription).
export function lineFromItem(item: PrescriptionItem): DraftLine {
  const { uuid: _uuid, ...rest } = item;
  return { ...rest };
}

// The drug as the review dialog names it: the DCI, then the brand in parentheses.
export function drugName(line: Pick<DraftLine, "dci" | "brand">): string {
  const dci = line.dci.trim();
  const brand = (line.brand ?? "").trim();
  if (!brand) return dci;
  return dci ? `${dci} (${brand})` : brand;
}

const isWhole = (n: unknown) => typeof n === "number" && Number.isInteger(n);
const kQuantityRefusal = "The quantity must be a whole number of at least 1";
const kRenewalsRefusal = "Renewals must be a whole number of at least 0";

// What stops a line from joining the prescription, in the order the user is told.
export function lineRefusal(line: Pick<DraftLine, "dci" | "dose" | "duration" | "quantity" | "renewals">): string | null {
  if (!line.dci.trim()) return "Enter the molecule (DCI) — an Algerian prescription must name it";
  if (!line.dose.trim()) return "Enter the dose to take at each intake";
  if (!line.duration.trim()) return "Enter how long the treatment lasts";
  if (!isWhole(line.quantity) || line.quantity < 1) return kQuantityRefusal;
  if (!isWhole(line.renewals) || line.renewals < 0) return kRenewalsRefusal;
  return null;
}

export interface Draft {
  consultationUuid: string;
  patientUuid: string;
  practitionerUuid?: string;
  duplicatedFromUuid?: string;
  diagnosis: string;
  notes: string;
  overallDuration: string;
  items: DraftLine[];
}

// The checks the form makes before a save is sent; the first failure is the message.
export function prescriptionRefusal(draft: Draft): string | null {
  if (!draft.consultationUuid.trim()) return "The consultation is required";
  if (!draft.patientUuid.trim()) return "The patient is required";
  if (draft.items.length === 0) return "Add at least one drug";
  for (const line of draft.items) {
    if (!line.dci.trim()) return "The molecule (DCI) is required";
    if (!line.dose.trim()) return "The dose is required";
    if (!line.duration.trim()) return "The duration is required";
    if (!isWhole(line.quantity) || line.quantity < 1) return kQuantityRefusal;
    if (!isWhole(line.renewals) || line.renewals < 0) return kRenewalsRefusal;
  }
  return null;
}

const optionalText = (v: string | undefined) => {
  const t = (v ?? "").trim();
  return t ? t : undefined;
};

export function createBody(draft: Draft): Record<string, unknown> {
  const body: Record<string, unknown> = {
    consultationUuid: draft.consultationUuid,
    patientUuid: draft.patientUuid,
    items: draft.items.map((l) => ({ ...l, asNeededLabel: l.asNeeded ? optionalText(l.asNeededLabel) : undefined })),
  };
  if (draft.practitionerUuid) body.practitionerUuid = draft.practitionerUuid;
  if (draft.duplicatedFromUuid) body.duplicatedFromUuid = draft.duplicatedFromUuid;
  for (const key of ["diagnosis", "notes", "overallDuration"] as const) {
    const v = optionalText(draft[key]);
    if (v) body[key] = v;
  }
  return body;
}

// ---- the checks of a line about to be added ----

export interface AllergyConflict {
  allergyUuid: string;
  allergen: string;
  severity: string;
  interactionClass: string;
}

export interface InteractionWarning {
  otherKey: string;
  severity: string;
  description: string;
}

export interface DrugRef {
  key: string;
  drugUuid?: string;
  dci?: string;
}

// A drug the checks can read: its catalogue entry, or a DCI that is not blank.
export function drugRef(line: Pick<DraftLine, "drugUuid" | "dci">, key: string): DrugRef | null {
  const drugUuid = (line.drugUuid ?? "").trim();
  const dci = line.dci.trim();
  if (!drugUuid && !dci) return null;
  const ref: DrugRef = { key };
  if (drugUuid) ref.drugUuid = drugUuid;
  if (dci) ref.dci = dci;
  return ref;
}

export const kCandidateKey = "candidate";
export const lineKey = (index: number) => `line-${index}`;

// The two requests a candidate line needs, or null where the check is not sent (and counts
// as no warning).
export function checkRequests(
  patientUuid: string,
  candidate: Pick<DraftLine, "drugUuid" | "dci">,
  others: Pick<DraftLine, "drugUuid" | "dci">[],
): { allergy: Record<string, unknown> | null; interactions: Record<string, unknown> | null } {
  const ref = drugRef(candidate, kCandidateKey);
  if (!ref) return { allergy: null, interactions: null };
  const { key: _key, ...drug } = ref;
  const otherDrugs = others.map((o, i) => drugRef(o, lineKey(i))).filter((r): r is DrugRef => r !== null);
  return {
    allergy: patientUuid ? { patientUuid, ...drug } : null,
    interactions: otherDrugs.length > 0 ? { candidate: ref, otherDrugs } : null,
  };
}

// What the checks found. A check that failed is kept apart: it never reads as no warning;
// so are the drugs the checks do not know (`unrecognised`, as the server names them: a
// DCI, or a drug uuid), for which no check ran at all.
export interface CheckOutcome {
  allergies: AllergyConflict[];
  interactions: InteractionWarning[];
  failed: string[];
  unrecognised: string[];
}

export const kAllergyCheckFailed = "The allergy check failed";
export const kInteractionCheckFailed = "The interaction check failed";

type Poster = Pick<RequestClient, "Post">;

async function runCheck<T>(
  api: Poster,
  path: string,
  body: Record<string, unknown> | null,
): Promise<{ ok: true; rows: T[]; unrecognised: string[] } | { ok: false; error: string }> {
  if (!body) return { ok: true, rows: [], unrecognised: [] };
  let answer: ApiAnswer<T[] | null>;
  try {
    answer = await api.Post<T[] | null>(path, body);
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
  const refused = answer.status < 200 || answer.status >= 300 || (answer as { success?: boolean }).success === false;
  if (refused) return { ok: false, error: answer.error || answer.message || "" };
  const unrecognised = (answer as { unrecognised?: unknown }).unrecognised;
  return {
    ok: true,
    rows: Array.isArray(answer.data) ? answer.data : [],
    unrecognised: Array.isArray(unrecognised) ? unrecognised.filter((u): u is string => typeof u === "string") : [],
  };
}

export async function checkLine(
  api: Poster,
  patientUuid: string,
  candidate: Pick<DraftLine, "drugUuid" | "dci">,
  others: Pick<DraftLine, "drugUuid" | "dci">[],
): Promise<CheckOutcome & { errors: string[] }> {
  const requests = checkRequests(patientUuid, candidate, others);
  const [allergy, interactions] = await Promise.all([
    runCheck<AllergyConflict>(api, "drugs/check-allergy", requests.allergy),
    runCheck<InteractionWarning>(api, "drugs/check-interactions", requests.interactions),
  ]);
  const out: CheckOutcome & { errors: string[] } = { allergies: [], interactions: [], failed: [], unrecognised: [], errors: [] };
  const unknown = (names: string[]) => names.forEach((n) => out.unrecognised.includes(n) || out.unrecognised.push(n));
  if (allergy.ok) {
    out.allergies = allergy.rows;
    unknown(allergy.unrecognised);
  } else {
    out.failed.push(kAllergyCheckFailed);
    out.errors.push(allergy.error);
  }
  if (interactions.ok) {
    out.interactions = interactions.rows;
    unknown(interactions.unrecognised);
  } else {
    out.failed.push(kInteractionCheckFailed);
    out.errors.push(interactions.error);
  }
  return out;
}

// Added at once, or shown for review first.
export function decide(outcome: CheckOutcome): "add" | "review" {
  return outcome.allergies.length + outcome.interactions.length + outcome.failed.length + outcome.unrecognised.length > 0 ? "review" : "add";
}

// The line an unrecognised name stands for, by the DCI or drug uuid the check was sent.
export function unrecognisedName(name: string, lines: Pick<DraftLine, "drugUuid" | "dci" | "brand">[]): string {
  const line = lines.find((l) => l.dci.trim() === name || (l.drugUuid ?? "").trim() === name);
  return line ? drugName(line) : name;
}

// The lines a save must check first: those that joined the prescription without the
// checks (copied from an earlier prescription), each against the lines before it, as if
// they had been added by hand in their order.
export async function checkUncheckedLines(
  api: Poster,
  patientUuid: string,
  items: DraftLine[],
  isChecked: (line: DraftLine) => boolean,
): Promise<{ line: DraftLine; outcome: CheckOutcome & { errors: string[] } }[]> {
  const found: { line: DraftLine; outcome: CheckOutcome & { errors: string[] } }[] = [];
  for (let i = 0; i < items.length; i++) {
    if (isChecked(items[i])) continue;
    const outcome = await checkLine(api, patientUuid, items[i], items.slice(0, i));
    if (decide(outcome) === "review") found.push({ line: items[i], outcome });
  }
  return found;
}

// The text of a class: its name from the class list when the value is one of its uuids.
export function className(value: string, classes: { uuid: string; name: string }[]): string {
  return classes.find((c) => c.uuid === value)?.name ?? value;
}

// ---- lists ----

export interface ListFilter {
  patientUuid?: string;
  consultationUuid?: string;
  search?: string;
  includeVoided?: boolean;
  from?: string;
  to?: string;
  page?: number;
  perPage?: number;
}

export const kDefaultPerPage = 50;
export const kMaxPerPage = 200;

export function clampPerPage(n: number | undefined): number {
  if (n === undefined || !Number.isFinite(n)) return kDefaultPerPage;
  return Math.min(kMaxPerPage, Math.max(1, Math.trunc(n)));
}

export function listQuery(f: ListFilter): QueryValues {
  return {
    patientUuid: f.patientUuid ?? "",
    consultationUuid: f.consultationUuid ?? "",
    search: (f.search ?? "").trim(),
    includeVoided: f.includeVoided ? "true" : "false",
    from: f.from ?? "",
    to: f.to ?? "",
    page: Math.max(1, Math.trunc(f.page ?? 1)),
    perPage: clampPerPage(f.perPage),
  };
}

export function summaryOf(p: Prescription): PrescriptionSummary {
  return {
    uuid: p.uuid,
    consultationUuid: p.consultationUuid,
    patientUuid: p.patientUuid,
    patientFirstName: p.patientFirstName,
    patientLastName: p.patientLastName,
    practitionerUuid: p.practitionerUuid,
    practitionerName: p.practitionerName,
    duplicatedFromUuid: p.duplicatedFromUuid,
    ordonnanceNumber: p.ordonnanceNumber,
    prescribedAt: p.prescribedAt,
    diagnosis: p.diagnosis,
    isVoided: p.isVoided,
    voidReason: p.voidReason,
    itemCount: (p.items ?? []).length,
    createdAt: p.createdAt,
  };
}

// A saved or voided prescription replaces its entry (a new one goes first); a voided one
// leaves a list that does not show voided ones.
export function replaceSummary(rows: PrescriptionSummary[], p: Prescription, includeVoided = true): PrescriptionSummary[] {
  const summary = summaryOf(p);
  const at = rows.findIndex((r) => r.uuid === p.uuid);
  if (summary.isVoided && !includeVoided) return rows.filter((r) => r.uuid !== p.uuid);
  if (at < 0) return [summary, ...rows];
  const copy = rows.slice();
  copy[at] = { ...rows[at], ...summary };
  return copy;
}

export const patientNameOf = (p: { patientFirstName?: string; patientLastName?: string }) =>
  [p.patientLastName, p.patientFirstName].filter(Boolean).join(" ");
