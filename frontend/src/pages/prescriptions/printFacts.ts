// What a printed prescription shows besides its lines: the patient's age, the weight and
// height of the visit, the clinic's place and the day. The form sends them with the save.
import type { RequestClient } from "../../api/client";
import { GetBusinessDetails } from "../../bridge";
import type { BusinessDetails } from "../../bridge/types";
import { kWilayas } from "../../data/wilayas";

export interface PrintFacts {
  patientAge?: number;
  weight?: string;
  height?: string;
  place?: string;
  prescribedAt: string;
}

const localDay = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

// Whole years from a YYYY-MM-DD birth day to `today`; none for a day that cannot be read
// or lies ahead.
export function ageOn(dateOfBirth: string | undefined, today: Date): number | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(dateOfBirth ?? "");
  if (!m) return undefined;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  let age = today.getFullYear() - y;
  if (today.getMonth() + 1 < mo || (today.getMonth() + 1 === mo && today.getDate() < d)) age -= 1;
  return age >= 0 && age < 150 ? age : undefined;
}

const text = (v: unknown) => (typeof v === "string" && v.trim() ? v.trim() : typeof v === "number" && Number.isFinite(v) ? String(v) : undefined);

export function printFacts(
  patient: { dateOfBirth?: string; age?: number } | null,
  consultation: { weight?: unknown; height?: unknown } | null,
  clinic: Pick<BusinessDetails, "wilaya"> | null,
  now: Date,
): PrintFacts {
  const facts: PrintFacts = { prescribedAt: localDay(now) };
  const age = ageOn(patient?.dateOfBirth, now) ?? (typeof patient?.age === "number" && patient.age >= 0 ? patient.age : undefined);
  if (age !== undefined) facts.patientAge = age;
  const weight = text(consultation?.weight);
  const height = text(consultation?.height);
  if (weight) facts.weight = weight;
  if (height) facts.height = height;
  const wilaya = kWilayas.find((w) => w.code === clinic?.wilaya);
  if (wilaya) facts.place = wilaya.name;
  return facts;
}

// Reads what it can; a part that cannot be read is left out, never blocks the save.
export async function loadPrintFacts(api: Pick<RequestClient, "Get">, consultationUuid: string, patientUuid: string): Promise<PrintFacts> {
  const [patient, consultation, clinic] = await Promise.all([
    api.Get<{ dateOfBirth?: string; age?: number }>(`patients/${encodeURIComponent(patientUuid)}`).catch(() => null),
    api.Get<{ weight?: unknown; height?: unknown }>(`consultations/${encodeURIComponent(consultationUuid)}`).catch(() => null),
    GetBusinessDetails().catch(() => null),
  ]);
  const ok = <T,>(a: { status: number; data?: T } | null) => (a && a.status === 200 && a.data ? a.data : null);
  return printFacts(ok(patient), ok(consultation), clinic?.success ? (clinic.data ?? null) : null, new Date());
}
