// Payer conventions as the Conventions section reads and sends them.
export const kPayerTypes = [
  { value: "cnas", label: "CNAS" },
  { value: "casnos", label: "CASNOS" },
  { value: "mutuelle", label: "Mutual insurer" },
  { value: "entreprise", label: "Company" },
  { value: "custom", label: "Custom" },
] as const;

export const kCoverageModes = [
  { value: "percentage", label: "Percentage" },
  { value: "fixed_amount", label: "Fixed amount" },
] as const;

export interface Convention {
  uuid: string;
  name: string;
  payerType: string;
  payerReference?: string;
  coverageMode: string;
  coverageValue?: number | null;
  isActive: boolean;
  notes?: string;
}

export interface ConventionForm {
  uuid?: string;
  name: string;
  payerType: string;
  payerReference: string;
  coverageMode: string;
  coverageValue: number | "";
  isActive: boolean;
  notes: string;
}

export type Problem = { field: string; message: string };

export function emptyConventionForm(): ConventionForm {
  return { name: "", payerType: "cnas", payerReference: "", coverageMode: "percentage", coverageValue: "", isActive: true, notes: "" };
}

export function conventionFormOf(c: Convention): ConventionForm {
  return {
    uuid: c.uuid,
    name: c.name,
    payerType: c.payerType,
    payerReference: c.payerReference ?? "",
    coverageMode: c.coverageMode || "percentage",
    coverageValue: typeof c.coverageValue === "number" ? c.coverageValue : "",
    isActive: c.isActive,
    notes: c.notes ?? "",
  };
}

export function checkConvention(f: ConventionForm): Problem | null {
  if (!f.name.trim()) return { field: "name", message: "Name is required" };
  if (!kPayerTypes.some((p) => p.value === f.payerType)) return { field: "payerType", message: "Choose a payer type from the list" };
  if (!kCoverageModes.some((m) => m.value === f.coverageMode)) return { field: "coverageMode", message: "Choose a coverage mode from the list" };
  if (f.coverageValue !== "" && (!Number.isFinite(f.coverageValue) || f.coverageValue < 0)) {
    return { field: "coverageValue", message: "Coverage value can't be negative" };
  }
  return null;
}

// The body of POST conventions/upsert. The free texts are sent even when cleared, so an
// edit can empty them (an absent one would keep the stored text).
export function conventionBody(f: ConventionForm): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: f.name.trim(),
    payerType: f.payerType,
    payerReference: f.payerReference.trim(),
    coverageMode: f.coverageMode,
    isActive: f.isActive,
    notes: f.notes.trim(),
  };
  if (f.uuid) body.uuid = f.uuid;
  if (f.coverageValue !== "") body.coverageValue = f.coverageValue;
  return body;
}

// Only the administrator writes conventions; other roles read them.
export function canWriteConventions(role: string | undefined): boolean {
  return role === "admin";
}
