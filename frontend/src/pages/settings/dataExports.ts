// The CSV exports of the settings page: which file, its period, and how its text is saved.

export const kExports = [
  { kind: "patients", label: "Patients", description: "Every patient record, all fields", period: false },
  { kind: "appointments", label: "Appointments", description: "Scheduled visits and walk-ins", period: true },
  { kind: "consultations", label: "Consultations", description: "Visit notes, vitals and diagnoses", period: true },
  { kind: "prescriptions", label: "Prescriptions", description: "Every issued and voided prescription", period: true },
] as const;
export type ExportKind = (typeof kExports)[number]["kind"];

export const fileNameOf = (kind: ExportKind) => `${kind}.csv`;

const isDay = (v: string) => /^\d{4}-\d{2}-\d{2}$/.test(v);

// The route's query: the period's days that are given, and none for the patients, whose
// file always holds every record. Null with the text that keeps it from being asked.
export function exportQuery(kind: ExportKind, from: string, to: string): { query: Record<string, string> } | { problem: string } {
  if (kind === "patients") return { query: {} };
  const f = from.trim();
  const t = to.trim();
  if ((f && !isDay(f)) || (t && !isDay(t))) return { problem: "Enter the days such as 16/12/2026" };
  if (f && t && t < f) return { problem: "The end day is before the start day" };
  const query: Record<string, string> = {};
  if (f) query.from = f;
  if (t) query.to = t;
  return { query };
}
