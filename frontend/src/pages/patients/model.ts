// The patient record as the interface sends and reads it: the form's value lists and
// checks, the child records' checks, and the bodies sent (fields left undefined are not
// sent at all, so an update never blanks what the form did not touch).

export const kSexes = [
  { value: "M", label: "Male" },
  { value: "F", label: "Female" },
] as const;
export const kBuildings = [
  { value: "villa", label: "Villa" },
  { value: "appartement", label: "Appartement" },
] as const;
export const kLanguages = ["français", "english", "español", "arabic", "russian", "german", "italian", "chinese"] as const;
export const kBloodTypes = ["A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"] as const;
export const kInsuranceTypes = ["none", "cnas", "casnos"] as const;
export const kHolderRelations = ["self", "spouse", "child", "parent", "other"] as const;
export const kGuardianRelations = ["parent", "legal_guardian", "other"] as const;

export interface PatientForm {
  uuid?: string;
  firstName?: string;
  lastName?: string;
  dateOfBirth?: string;
  age?: number;
  sex?: string;
  nationalId?: string;
  phoneNumber?: string;
  email?: string;
  address?: string;
  building?: string;
  languages?: string[];
  bloodType?: string;
  photoUuid?: string;
  accountUuid?: string;
  relation?: string;
  notes?: string;
  isActive?: boolean;
  insuranceType?: string;
  insuranceNumber?: string;
  insuranceHolderName?: string;
  insuranceHolderRelation?: string;
  mutuelleName?: string;
  mutuelleNumber?: string;
  guardianName?: string;
  guardianPhone?: string;
  guardianRelation?: string;
  consentOnFile?: boolean;
  consentDate?: string;
}

export const kPatientFields: (keyof PatientForm)[] = [
  "uuid", "firstName", "lastName", "dateOfBirth", "age", "sex", "nationalId", "phoneNumber", "email",
  "address", "building", "languages", "bloodType", "photoUuid", "accountUuid", "relation", "notes",
  "isActive", "insuranceType", "insuranceNumber", "insuranceHolderName", "insuranceHolderRelation",
  "mutuelleName", "mutuelleNumber", "guardianName", "guardianPhone", "guardianRelation", "consentOnFile",
  "consentDate",
];

// A patient as the server answers it (the keys this interface reads).
export interface Patient extends PatientForm {
  uuid: string;
  firstName: string;
  isActive: boolean;
  photo?: { filename: string } | null;
  createdAt: string;
  updatedAt: string;
  allergies?: Allergy[];
  conditions?: Condition[];
  medicalHistory?: MedicalHistoryEntry[];
  emergencyContacts?: EmergencyContact[];
  medications?: Medication[];
  vaccinations?: Vaccination[];
  conventionEnrollments?: ConventionEnrollment[];
  allergyCount?: number;
  severeAllergyCount?: number;
  activeConditionCount?: number;
  activeMedicationCount?: number;
  totalConsultations?: number;
  totalAppointments?: number;
  hasUnresolvedConflict?: boolean;
}

export interface Pagination {
  page: number;
  perPage: number;
  total: number;
  totalPages: number;
  hasMore: boolean;
}

export function displayName(p: { firstName?: string; lastName?: string | null }): string {
  return `${p.lastName ?? ""} ${p.firstName ?? ""}`.trim();
}

export type Problem = { field: string; message: string };

const kEmail = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const isDate = (v: string) => /^\d{4}-\d{2}-\d{2}$/.test(v) && !Number.isNaN(Date.parse(`${v}T00:00:00Z`));

function listed(field: string, value: string | undefined, allowed: readonly string[], message: string): Problem | null {
  return value !== undefined && value !== "" && !allowed.includes(value) ? { field, message } : null;
}

// The first failing check of the patient form, in the form's field order; null when it
// may be sent.
export function checkPatient(f: PatientForm): Problem | null {
  const checks: (() => Problem | null)[] = [
    () => ((f.firstName ?? "").trim().length < 2 ? { field: "firstName", message: "First name must be at least 2 characters" } : null),
    () => (f.dateOfBirth && !isDate(f.dateOfBirth) ? { field: "dateOfBirth", message: "Date of birth must be a valid date" } : null),
    () =>
      f.age !== undefined && (!Number.isInteger(f.age) || f.age < 0 || f.age > 130)
        ? { field: "age", message: "Age must be between 0 and 130" }
        : null,
    () => listed("sex", f.sex, kSexes.map((s) => s.value), "Choose a sex from the list"),
    () => (f.email && !kEmail.test(f.email.trim()) ? { field: "email", message: "Enter a valid email address" } : null),
    () => listed("building", f.building, kBuildings.map((b) => b.value), "Choose a building from the list"),
    () =>
      f.languages?.some((l) => !(kLanguages as readonly string[]).includes(l))
        ? { field: "languages", message: "Choose languages from the list" }
        : null,
    () => listed("bloodType", f.bloodType, kBloodTypes, "Choose a blood type from the list"),
    () => listed("insuranceType", f.insuranceType, kInsuranceTypes, "Choose an insurance type from the list"),
    () => listed("insuranceHolderRelation", f.insuranceHolderRelation, kHolderRelations, "Choose a relation from the list"),
    () => listed("guardianRelation", f.guardianRelation, kGuardianRelations, "Choose a relation from the list"),
    () => (f.consentDate && !isDate(f.consentDate) ? { field: "consentDate", message: "Consent date must be a valid date" } : null),
  ];
  for (const check of checks) {
    const problem = check();
    if (problem) return problem;
  }
  return null;
}

// Fields whose value has a form the server checks (a date, an address, a listed value).
// The server's rules pass an empty text and store it, so one the user cleared on a saved
// patient is sent empty and the record is cleared; a new patient leaves them out.
const kFormedFields = new Set<keyof PatientForm>([
  "dateOfBirth", "consentDate", "email", "sex", "building", "bloodType", "insuranceType",
  "insuranceHolderRelation", "guardianRelation", "photoUuid",
]);
// Identities are never sent empty: an empty uuid would make a new patient.
const kIdentityFields = new Set<keyof PatientForm>(["uuid", "accountUuid"]);

// The body of a save: only the fields the form defines, texts trimmed. A text the user
// cleared is sent empty, so the server clears it too.
export function patientBody(f: PatientForm): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const saved = Boolean(f.uuid?.trim());
  for (const key of kPatientFields) {
    const v = f[key];
    if (v === undefined || v === null) continue;
    const value = typeof v === "string" ? v.trim() : v;
    if (value === "" && (kIdentityFields.has(key) || (kFormedFields.has(key) && !saved))) continue;
    out[key] = value;
  }
  return out;
}

// The identifying fields the duplicate check compares, empty values left out.
export function duplicateQuery(f: PatientForm): Record<string, string> | null {
  const first = (f.firstName ?? "").trim();
  if (!first) return null;
  const out: Record<string, string> = { firstName: first };
  for (const key of ["lastName", "dateOfBirth", "phoneNumber", "nationalId"] as const) {
    const v = (f[key] ?? "").trim();
    if (v) out[key] = v;
  }
  return out;
}

export interface DuplicateCandidate {
  uuid: string;
  firstName: string;
  lastName?: string;
  dateOfBirth?: string;
  phoneNumber?: string;
  matchReasons: string[];
}

// ---- child records ----

export interface Allergy {
  uuid?: string;
  patientUuid?: string;
  allergen?: string;
  reaction?: string;
  severity?: string;
  notes?: string;
  interactionClassUuid?: string;
}
export interface Condition {
  uuid?: string;
  patientUuid?: string;
  condition?: string;
  status?: string;
  diagnosedAt?: string;
  notes?: string;
}
export interface MedicalHistoryEntry {
  uuid?: string;
  patientUuid?: string;
  type?: string;
  title?: string;
  eventDate?: string;
  description?: string;
  notes?: string;
}
export interface EmergencyContact {
  uuid?: string;
  patientUuid?: string;
  fullName?: string;
  relationship?: string;
  phone?: string;
  isPrimary?: boolean;
}
export interface Vaccination {
  uuid?: string;
  patientUuid?: string;
  vaccineName?: string;
  brand?: string;
  lotNumber?: string;
  doseNumber?: number;
  injectionSite?: string;
  route?: string;
  administeredAt?: string;
  nextDoseDueAt?: string;
  practitionerUuid?: string;
  appointmentUuid?: string;
  adverseReaction?: string;
  notes?: string;
}
export interface Medication {
  uuid?: string;
  patientUuid?: string;
  drugName?: string;
  dosage?: string;
  frequency?: string;
  route?: string;
  instructions?: string;
  startedAt?: string;
  endedAt?: string;
  status?: string;
  isChronic?: boolean;
  notes?: string;
}
export interface ConventionEnrollment {
  uuid?: string;
  patientUuid?: string;
  conventionUuid?: string;
  conventionName?: string;
  memberNumber?: string;
  enrolledAt?: string;
  isActive?: boolean;
}

export type ChildKind = "allergies" | "conditions" | "medical-history" | "emergency-contacts" | "vaccinations" | "medications" | "conventions";

export const kSeverities = ["severe", "moderate", "mild", "unknown"] as const;
export const kConditionStatuses = ["active", "resolved", "chronic"] as const;
export const kHistoryTypes = ["surgery", "injury", "hospitalization", "other"] as const;
export const kInjectionSites = ["left_arm", "right_arm", "left_thigh", "right_thigh", "oral", "other"] as const;
export const kVaccineRoutes = ["im", "sc", "oral", "intradermal"] as const;
export const kMedicationStatuses = ["active", "completed", "stopped"] as const;

// Per kind: the required texts with their messages, and the listed values.
const kRequired: Record<ChildKind, [field: string, message: string][]> = {
  allergies: [["allergen", "Allergen is required"]],
  conditions: [["condition", "Condition is required"]],
  "medical-history": [["title", "Title is required"]],
  "emergency-contacts": [
    ["fullName", "Contact name is required"],
    ["phone", "Contact phone is required"],
  ],
  vaccinations: [
    ["vaccineName", "Vaccine name is required"],
    ["administeredAt", "Administered date is required"],
  ],
  medications: [["drugName", "Drug name is required"]],
  conventions: [["conventionUuid", "Convention is required"]],
};

const kListed: Record<ChildKind, [field: string, values: readonly string[]][]> = {
  allergies: [["severity", kSeverities]],
  conditions: [["status", kConditionStatuses]],
  "medical-history": [["type", kHistoryTypes]],
  "emergency-contacts": [],
  vaccinations: [
    ["injectionSite", kInjectionSites],
    ["route", kVaccineRoutes],
  ],
  medications: [["status", kMedicationStatuses]],
  conventions: [],
};

export function checkChild(kind: ChildKind, record: Record<string, unknown>): Problem | null {
  for (const [field, message] of kRequired[kind]) {
    const v = record[field];
    if (typeof v !== "string" || v.trim() === "") return { field, message };
  }
  for (const [field, values] of kListed[kind]) {
    const v = record[field];
    if (v !== undefined && v !== "" && !values.includes(String(v))) return { field, message: "Choose a value from the list" };
  }
  if (kind === "vaccinations" && record.doseNumber !== undefined && !Number.isInteger(record.doseNumber)) {
    return { field: "doseNumber", message: "The dose number must be a whole number" };
  }
  return null;
}

// Child fields whose value has a form the server checks (days, listed values, UUIDs):
// left out when empty. A free text cleared on an edit is sent empty, since the server
// keeps what a save leaves out.
const kFormedChildFields = new Set([
  "uuid", "diagnosedAt", "eventDate", "administeredAt", "nextDoseDueAt", "startedAt", "endedAt", "enrolledAt",
  "severity", "status", "type", "injectionSite", "interactionClassUuid", "conventionUuid", "practitionerUuid",
  "appointmentUuid",
]);

// The body of a child save: the record's defined fields, texts trimmed, with the
// patient's UUID. A vaccination's route is a listed value; a medication's is free text.
export function childBody(kind: ChildKind, patientUuid: string, record: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(record)) {
    if (v === undefined || v === null) continue;
    const value = typeof v === "string" ? v.trim() : v;
    const formed = kFormedChildFields.has(k) || (k === "route" && kind === "vaccinations");
    if (value === "" && formed) continue;
    out[k] = value;
  }
  out.patientUuid = patientUuid;
  return out;
}

const kSeverityRank: Record<string, number> = { severe: 0, moderate: 1, mild: 2, unknown: 3 };

// Allergies by severity: severe, moderate, mild, unknown (any other value last), then by
// allergen.
export function sortAllergies<T extends { severity?: string; allergen?: string }>(list: T[]): T[] {
  const rank = (a: T) => kSeverityRank[a.severity ?? ""] ?? 4;
  return [...list].sort((a, b) => rank(a) - rank(b) || (a.allergen ?? "").localeCompare(b.allergen ?? ""));
}

// Age in whole years on `today` from a YYYY-MM-DD date of birth; null when unreadable.
export function ageOn(dateOfBirth: string | undefined, today: Date): number | null {
  if (!dateOfBirth || !isDate(dateOfBirth)) return null;
  const [y, m, d] = dateOfBirth.split("-").map(Number);
  let age = today.getFullYear() - y;
  if (today.getMonth() + 1 < m || (today.getMonth() + 1 === m && today.getDate() < d)) age -= 1;
  return age >= 0 ? age : null;
}

// An import writes the parts of a patient's notes under English names, as they are
// stored ("Allergies: ...", "Chronic conditions: ..."); they are read in the reader's
// language.
const kImportedParts = ["Allergies", "Chronic conditions"];
export function notesShown(notes: string, t: (key: string) => string): string {
  return notes
    .split("\n\n")
    .map((part) => {
      const name = kImportedParts.find((n) => part.startsWith(`${n}: `));
      return name ? `${t(name)}: ${part.slice(name.length + 2)}` : part;
    })
    .join("\n\n");
}
