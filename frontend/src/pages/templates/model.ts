// The records the templates page edits, the checks it makes before any call, and the
// sample prescription its design preview draws.
import {
  defaultLayout,
  kLayoutFieldKeys,
  type FieldPosition,
  type LayoutFieldKey,
  type Prescription,
  type PrescriptionLayout,
  type SheetPrintSettings,
} from "../../print/records";

// The seven document types and their labels are the documents pages' own.
import { kDocTypes } from "../documents/model";
export { docTypeLabel, kDocTypes } from "../documents/model";

export interface DocumentTemplate {
  id: number;
  uuid: string;
  practitionerUuid?: string;
  docType: string;
  name: string;
  body: string;
  isDefault: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface TemplateDraft {
  uuid: string;
  practitionerUuid: string; // empty: shared by the whole clinic
  docType: string;
  name: string;
  body: string;
  isDefault: boolean;
}

export function emptyTemplate(): TemplateDraft {
  return { uuid: "", practitionerUuid: "", docType: "certificate_general", name: "", body: "", isDefault: false };
}

export function draftOf(t: DocumentTemplate): TemplateDraft {
  return {
    uuid: t.uuid,
    practitionerUuid: t.practitionerUuid ?? "",
    docType: t.docType,
    name: t.name,
    body: t.body,
    isDefault: t.isDefault,
  };
}

export type FieldErrors = Partial<Record<string, string>>;

export function checkTemplate(d: TemplateDraft): FieldErrors {
  const errors: FieldErrors = {};
  if (!kDocTypes.some((t) => t.value === d.docType)) errors.docType = "Unrecognized document type";
  if (!d.name.trim()) errors.name = "Name is required";
  if (!d.body.trim()) errors.body = "Body is required";
  return errors;
}

// The body the server receives: the optional keys are left out when empty, so a shared
// template carries no practitioner and a new one no UUID.
export function templateRequest(d: TemplateDraft): Record<string, unknown> {
  const body: Record<string, unknown> = { docType: d.docType, name: d.name, body: d.body, isDefault: d.isDefault };
  if (d.uuid) body.uuid = d.uuid;
  if (d.practitionerUuid) body.practitionerUuid = d.practitionerUuid;
  return body;
}

// The field table of the design editor: each item with its label, in print order.
export const kFieldLabels: Record<LayoutFieldKey, string> = {
  cabinetName: "Cabinet name",
  doctorName: "Doctor name",
  specialty: "Specialty",
  ordreNumber: "Ordre number",
  address: "Address",
  phone: "Phone",
  email: "Email",
  date: "Date",
  patientLastName: "Patient last name",
  patientFirstName: "Patient first name",
  patientAge: "Patient age",
  patientWeight: "Patient weight",
  patientHeight: "Patient height",
  diagnosis: "Diagnosis",
  medicationList: "Medication list",
  notes: "Notes",
  signatureArea: "Signature area",
  barcode: "Barcode",
  ordonnanceNumber: "Prescription number",
};

export const kModes = [
  { value: "letterhead", label: "Full letterhead" },
  { value: "overlay", label: "Pre-printed paper" },
] as const;

export const kStyles = [
  { value: "classic", label: "Classic" },
  { value: "banded", label: "Bilingual" },
  { value: "minimal", label: "Minimal" },
  { value: "emblem", label: "Emblem" },
  { value: "bulleted", label: "Bulleted" },
] as const;

// The sheet the positions are measured on (A5, millimetres).
export const kSheet = { width: 148, height: 210 } as const;

export interface Design {
  practitionerUuid: string;
  mode: string;
  templateId: string;
  fields: Record<LayoutFieldKey, FieldPosition>;
  accentColor: string;
  grayscale: boolean;
  watermark: { visible: boolean; text: string };
  referenceImageUuid: string;
  referenceImageFilename: string;
}

export const kDefaultAccent = "#176773";

// A design to edit from what the server answered. Items the stored design lacks are shown
// where the printout puts them (the top-left corner, hidden), so saving changes nothing
// the user did not touch.
export function designOf(layout: PrescriptionLayout | null | undefined, practitionerUuid: string): Design {
  const source = layout ?? defaultLayout(practitionerUuid);
  const fields = {} as Record<LayoutFieldKey, FieldPosition>;
  for (const key of kLayoutFieldKeys) {
    const f = source.fields?.[key];
    fields[key] = f ? { x: Number(f.x) || 0, y: Number(f.y) || 0, visible: !!f.visible } : { x: 0, y: 0, visible: false };
  }
  return {
    practitionerUuid: source.practitionerUuid || practitionerUuid,
    mode: source.mode === "overlay" ? "overlay" : "letterhead",
    templateId: source.templateId || "classic",
    fields,
    accentColor: source.accentColor ?? "",
    grayscale: !!source.grayscale,
    watermark: { visible: !!source.watermark?.visible, text: source.watermark?.text ?? "" },
    referenceImageUuid: source.referenceImageUuid ?? "",
    referenceImageFilename: source.referenceImage?.filename ?? "",
  };
}

export function defaultDesign(practitionerUuid: string): Design {
  return designOf(null, practitionerUuid);
}

const kUuid = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const kColor = /^#[0-9A-Fa-f]{6}$/;

export function checkDesign(d: Design): FieldErrors {
  const errors: FieldErrors = {};
  if (!d.practitionerUuid.trim()) errors.practitionerUuid = "The practitioner is required";
  else if (!kUuid.test(d.practitionerUuid.trim())) errors.practitionerUuid = "Practitioner UUID must be a valid UUID";
  if (d.mode !== "letterhead" && d.mode !== "overlay") errors.mode = "Mode must be either letterhead or overlay";
  if (!kStyles.some((s) => s.value === d.templateId)) errors.templateId = "Template must be classic, banded, minimal, emblem, or bulleted";
  if (d.accentColor.trim() && !kColor.test(d.accentColor.trim())) errors.accentColor = "Accent color must be a hex code like #176773";
  for (const key of kLayoutFieldKeys) {
    const f = d.fields[key];
    if (!Number.isFinite(f.x) || !Number.isFinite(f.y) || f.x < 0 || f.y < 0 || f.x > kSheet.width || f.y > kSheet.height) {
      errors[key] = "The position must lie on the sheet";
    }
  }
  return errors;
}

// The layout as the server stores it and the print module reads it.
export function layoutOf(d: Design): PrescriptionLayout {
  const layout: PrescriptionLayout = {
    practitionerUuid: d.practitionerUuid,
    mode: d.mode,
    templateId: d.templateId,
    fields: { ...d.fields },
    grayscale: d.grayscale,
    watermark: d.watermark.text ? { visible: d.watermark.visible, text: d.watermark.text } : { visible: d.watermark.visible },
  };
  if (d.accentColor.trim()) layout.accentColor = d.accentColor.trim();
  if (d.referenceImageUuid) layout.referenceImageUuid = d.referenceImageUuid;
  return layout;
}

// A position from the sheet: within it, to the half millimetre.
export function placed(value: number, max: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(max, Math.max(0, Math.round(value * 2) / 2));
}

export function moveField(d: Design, key: LayoutFieldKey, x: number, y: number): Design {
  return { ...d, fields: { ...d.fields, [key]: { ...d.fields[key], x: placed(x, kSheet.width), y: placed(y, kSheet.height) } } };
}

export function settingsOf(s: SheetPrintSettings | null | undefined, practitionerUuid: string): SheetPrintSettings {
  return {
    practitionerUuid,
    showBarcode: s ? !!s.showBarcode : true,
    watermark: { visible: !!s?.watermark?.visible, text: s?.watermark?.text ?? "" },
  };
}

export function settingsRequest(s: SheetPrintSettings): SheetPrintSettings {
  const text = s.watermark.text ?? "";
  return { practitionerUuid: s.practitionerUuid, showBarcode: s.showBarcode, watermark: text ? { visible: s.watermark.visible, text } : { visible: s.watermark.visible } };
}

export interface PractitionerChoice {
  uuid: string;
  fullName: string;
  title?: string;
  specialty?: string;
  ordreNumber?: string;
  phoneNumber?: string;
  email?: string;
  address?: string;
  isActive?: boolean;
}

// A prescription to preview the design with: the chosen practitioner's own details and a
// made-up patient and treatment.
export function samplePrescription(p: PractitionerChoice | undefined, now = new Date()): Prescription {
  return {
    id: 0,
    uuid: "00000000-0000-0000-0000-000000000000",
    consultationUuid: "",
    patientUuid: "",
    practitionerUuid: p?.uuid ?? "",
    ordonnanceNumber: "ORD-2026-000123",
    prescribedAt: now.toISOString(),
    diagnosis: "Angine érythémateuse",
    notes: "Revoir dans 7 jours si la fièvre persiste.",
    patientAge: 34,
    weight: "68",
    height: "172",
    isVoided: false,
    createdAt: now.toISOString(),
    patientFirstName: "Samir",
    patientLastName: "BENALI",
    practitionerName: p?.fullName ?? "Nom du médecin",
    practitionerTitle: p?.title,
    practitionerSpecialty: p?.specialty ?? "Médecine générale",
    practitionerOrdreNumber: p?.ordreNumber ?? "12345",
    practitionerAddress: p?.address,
    practitionerPhone: p?.phoneNumber,
    practitionerEmail: p?.email,
    items: [
      {
        uuid: "sample-1",
        dci: "Amoxicilline",
        form: "Gélule",
        strength: "1 g",
        quantity: 2,
        dose: "1 gélule",
        morning: true,
        noon: false,
        evening: true,
        bedtime: false,
        asNeeded: false,
        mealTiming: "after",
        duration: "7 jours",
        renewals: 0,
        doNotSubstitute: false,
      },
      {
        uuid: "sample-2",
        dci: "Paracétamol",
        form: "Comprimé",
        strength: "500 mg",
        quantity: 1,
        dose: "1 comprimé",
        morning: false,
        noon: false,
        evening: false,
        bedtime: false,
        asNeeded: true,
        mealTiming: "",
        duration: "5 jours",
        renewals: 0,
        doNotSubstitute: false,
      },
    ],
  };
}
