// The records that the clinic server's /pdf routes and their neighbours answer, as far as
// the printed sheets read them. Optional keys are the ones the server leaves out.

export interface PrescriptionItem {
  uuid: string;
  drugUuid?: string;
  dci: string;
  brand?: string;
  form?: string;
  strength?: string;
  packaging?: string;
  drugList?: string;
  drugStatus?: string;
  quantity: number;
  dose: string;
  morning: boolean;
  noon: boolean;
  evening: boolean;
  bedtime: boolean;
  asNeeded: boolean;
  asNeededLabel?: string;
  mealTiming: string;
  duration: string;
  renewals: number;
  instructions?: string;
  doNotSubstitute: boolean;
}

export interface Prescription {
  id: number;
  uuid: string;
  consultationUuid: string;
  patientUuid: string;
  practitionerUuid: string;
  duplicatedFromUuid?: string;
  ordonnanceNumber: string;
  place?: string;
  prescribedAt: string;
  overallDuration?: string;
  diagnosis?: string;
  notes?: string;
  patientAge?: number;
  weight?: string;
  height?: string;
  isVoided: boolean;
  voidedAt?: string;
  voidReason?: string;
  createdAt: string;
  patientFirstName: string;
  patientLastName?: string;
  practitionerName?: string;
  practitionerSpecialty?: string;
  practitionerTitle?: string;
  practitionerOrdreNumber?: string;
  practitionerAddress?: string;
  practitionerPhone?: string;
  practitionerEmail?: string;
  items: PrescriptionItem[] | null;
}

export interface FieldPosition {
  x: number;
  y: number;
  visible: boolean;
}

export const kLayoutFieldKeys = [
  "cabinetName",
  "doctorName",
  "specialty",
  "ordreNumber",
  "address",
  "phone",
  "email",
  "date",
  "patientLastName",
  "patientFirstName",
  "patientAge",
  "patientWeight",
  "patientHeight",
  "diagnosis",
  "medicationList",
  "notes",
  "signatureArea",
  "barcode",
  "ordonnanceNumber",
] as const;

export type LayoutFieldKey = (typeof kLayoutFieldKeys)[number];
export type LayoutFields = Record<LayoutFieldKey, FieldPosition>;

export const kTemplateStyles = ["classic", "banded", "minimal", "emblem", "bulleted"] as const;
export type TemplateStyle = (typeof kTemplateStyles)[number];

export interface WatermarkConfig {
  visible: boolean;
  text?: string;
}

export interface PrescriptionLayout {
  practitionerUuid: string;
  mode: string; // "letterhead" or "overlay"
  templateId: string;
  fields: Partial<LayoutFields>;
  accentColor?: string;
  grayscale: boolean;
  watermark: WatermarkConfig;
  referenceImageUuid?: string;
  referenceImage?: { uuid: string; filename: string };
}

// The positions a practitioner starts with (millimetres from the top-left of an A5 sheet).
export const kDefaultFields: LayoutFields = {
  cabinetName: { x: 10, y: 12, visible: true },
  doctorName: { x: 10, y: 19, visible: true },
  specialty: { x: 10, y: 25, visible: true },
  ordreNumber: { x: 110, y: 30, visible: false },
  address: { x: 10, y: 40, visible: true },
  phone: { x: 10, y: 45, visible: true },
  email: { x: 10, y: 50, visible: true },
  date: { x: 10, y: 30, visible: true },
  patientLastName: { x: 10, y: 65, visible: true },
  patientFirstName: { x: 60, y: 65, visible: true },
  patientAge: { x: 110, y: 65, visible: true },
  patientWeight: { x: 10, y: 72, visible: true },
  patientHeight: { x: 60, y: 72, visible: true },
  diagnosis: { x: 10, y: 80, visible: true },
  medicationList: { x: 10, y: 95, visible: true },
  notes: { x: 10, y: 175, visible: true },
  signatureArea: { x: 90, y: 188, visible: false },
  barcode: { x: 100, y: 12, visible: true },
  ordonnanceNumber: { x: 100, y: 24, visible: false },
};

export function defaultLayout(practitionerUuid: string): PrescriptionLayout {
  return {
    practitionerUuid,
    mode: "letterhead",
    templateId: "classic",
    fields: JSON.parse(JSON.stringify(kDefaultFields)) as LayoutFields,
    grayscale: false,
    watermark: { visible: false },
  };
}

// Document and laboratory print settings share one shape.
export interface SheetPrintSettings {
  practitionerUuid: string;
  showBarcode: boolean;
  watermark: WatermarkConfig;
}

export function defaultSheetSettings(practitionerUuid: string): SheetPrintSettings {
  return { practitionerUuid, showBarcode: true, watermark: { visible: false } };
}

export interface IssuedDocument {
  id: number;
  uuid: string;
  documentNumber: string;
  patientUuid: string;
  patientName?: string;
  practitionerUuid: string;
  practitionerName?: string;
  consultationUuid?: string;
  appointmentUuid?: string;
  templateUuid?: string;
  docType: string;
  title: string;
  body: string;
  issuedAt: string;
  voidReason?: string;
  voidedAt?: string;
  createdAt: string;
  updatedAt: string;
}

export interface LabRequestItem {
  id: number;
  uuid: string;
  labRequestUuid: string;
  serviceUuid?: string;
  name: string;
  category: string;
  resultText?: string;
  resultUploadUuid?: string;
  resultedAt?: string;
}

export interface LabRequest {
  id: number;
  uuid: string;
  requestNumber: string;
  consultationUuid?: string;
  appointmentUuid?: string;
  patientUuid: string;
  patientName?: string;
  practitionerUuid: string;
  practitionerName?: string;
  requestedAt: string;
  clinicalInfo?: string;
  urgent: boolean;
  voidReason?: string;
  voidedAt?: string;
  items: LabRequestItem[] | null;
  createdAt: string;
  updatedAt: string;
}

export interface PaymentLineItem {
  id: number;
  uuid: string;
  paymentUuid: string;
  visitServiceUuid?: string;
  label: string;
  category: string;
  unitPrice: number;
  quantity: number;
  lineTotal: number;
  coveredBy: string;
}

export interface Payment {
  id: number;
  uuid: string;
  paymentNumber: string;
  appointmentUuid: string;
  patientUuid: string;
  patientName?: string;
  patientPhone?: string;
  practitionerUuid: string;
  practitionerName?: string;
  consultationUuid?: string;
  conventionUuid?: string;
  conventionName?: string;
  subtotalAmount: number;
  surchargeAmount: number;
  totalAmount: number;
  patientShareAmount: number;
  insurerShareAmount: number;
  mutuelleShareAmount: number;
  amountPaid: number;
  status: string;
  insurerClaimReference?: string;
  insurerClaimStatus: string;
  notes?: string;
  cancelledAt?: string;
  cancelReason?: string;
  discountAmount: number;
  discountReason?: string;
  discountedByEmployeeUuid?: string;
  discountedAt?: string;
  hasUnresolvedConflict: boolean;
  lineItems: PaymentLineItem[];
  createdAt: string;
  updatedAt: string;
}

export interface PaymentTransaction {
  id: number;
  uuid: string;
  paymentUuid: string;
  amount: number;
  paymentMethod: string;
  paymentDate: string;
  notes?: string;
  reversesTransactionUuid?: string;
  refunded: boolean;
  createdAt: string;
}

// A picture to draw (the clinic's logo), as the bytes of a PNG or JPEG file.
export interface PrintImage {
  bytes: Uint8Array;
  format: "PNG" | "JPEG";
}

export function imageFormatOf(bytes: Uint8Array): PrintImage["format"] | null {
  if (bytes.length > 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) return "PNG";
  if (bytes.length > 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return "JPEG";
  return null;
}

// The clinic as the letterheads show it (the business details of the station), with its
// logo when the upload it names could be read.
export interface Clinic {
  uploadUuid?: string;
  logo?: PrintImage | null;
  name?: string;
  nameArabic?: string;
  phoneNumber?: string;
  fax?: string;
  nif?: string;
  nis?: string;
  rc?: string;
  ai?: string;
  website?: string;
  address?: string;
}

// What the station's printing settings decide for documents, requests and receipts.
export interface StationPrinting {
  paperSize: string; // "A4" or "A5"
  includeClinicHeader: boolean;
  includeSignatureArea: boolean;
  copies: number;
}

export const kDefaultStationPrinting: StationPrinting = {
  paperSize: "A4",
  includeClinicHeader: true,
  includeSignatureArea: true,
  copies: 1,
};
