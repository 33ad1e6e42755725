/// <reference types="node" />
// Records as the /pdf routes answer them, for the print module's tests.
import { readFile } from "node:fs/promises";
import { deflateSync } from "node:zlib";
import path from "node:path";
import type { FontReader } from "./fonts";
import {
  defaultLayout,
  type IssuedDocument,
  type LabRequest,
  type Payment,
  type PaymentTransaction,
  type Prescription,
  type PrescriptionItem,
  type PrescriptionLayout,
} from "./records";

// The system's copy, the one the build serves.
export const kSystemFontDir = process.env.NORVESSA_FONT_DIR ?? "/usr/share/fonts/truetype/noto";
export const systemFonts: FontReader = async (file) => new Uint8Array(await readFile(path.join(kSystemFontDir, file)));

export function item(over: Partial<PrescriptionItem> = {}): PrescriptionItem {
  return {
    uuid: "0190a0b0-0000-7000-8000-000000000101",
    drugUuid: "0190a0b0-0000-7000-8000-000000000201",
    dci: "Amoxicilline",
    brand: "Clamoxyl",
    form: "Comprimé pelliculé",
    strength: "1 g",
    packaging: "Boîte de 12",
    drugList: "I",
    quantity: 1,
    dose: "1 cp",
    morning: true,
    noon: false,
    evening: true,
    bedtime: false,
    asNeeded: false,
    mealTiming: "after",
    duration: "7 jours",
    renewals: 0,
    doNotSubstitute: false,
    ...over,
  };
}

export function prescription(over: Partial<Prescription> = {}): Prescription {
  return {
    id: 12,
    uuid: "0190a0b0-0000-7000-8000-000000000001",
    consultationUuid: "0190a0b0-0000-7000-8000-000000000002",
    patientUuid: "0190a0b0-0000-7000-8000-000000000003",
    practitionerUuid: "0190a0b0-0000-7000-8000-000000000004",
    ordonnanceNumber: "1820260000042",
    place: "Tlemcen",
    prescribedAt: "2026-12-15",
    overallDuration: "10 jours",
    diagnosis: "Angine érythémateuse",
    notes: "Revoir dans une semaine",
    patientAge: 34,
    weight: "72",
    height: "178",
    isVoided: false,
    createdAt: "2026-12-15T09:30:00.000Z",
    patientFirstName: "Élodie",
    patientLastName: "Benali",
    practitionerName: "Karim Haddad",
    practitionerTitle: "Dr",
    practitionerSpecialty: "Médecine générale",
    practitionerOrdreNumber: "ORD-77431",
    practitionerAddress: "12 rue des Oliviers, Tlemcen",
    practitionerPhone: "043 21 00 00",
    practitionerEmail: "cabinet@example.dz",
    items: [
      item(),
      item({
        uuid: "0190a0b0-0000-7000-8000-000000000102",
        dci: "Paracétamol",
        brand: "Doliprane",
        form: "Gélule",
        strength: "500 mg",
        dose: "2 gél",
        morning: false,
        evening: false,
        asNeeded: true,
        asNeededLabel: "si fièvre",
        mealTiming: "none",
        duration: "5 jours",
        instructions: "Espacer les prises de 6 heures",
        doNotSubstitute: true,
      }),
    ],
    ...over,
  };
}

export function layout(over: Partial<PrescriptionLayout> = {}): PrescriptionLayout {
  return { ...defaultLayout("0190a0b0-0000-7000-8000-000000000004"), ...over };
}

export const clinic = {
  name: "Cabinet médical Les Oliviers",
  nameArabic: "عيادة الزيتون",
  phoneNumber: "043 21 00 00",
  address: "12 rue des Oliviers, 13000 Tlemcen",
  nif: "000213456789012",
};

export function document(over: Partial<IssuedDocument> = {}): IssuedDocument {
  return {
    id: 3,
    uuid: "0190a0b0-0000-7000-8000-000000000301",
    documentNumber: "2820260000007",
    patientUuid: "0190a0b0-0000-7000-8000-000000000003",
    patientName: "Élodie Benali",
    practitionerUuid: "0190a0b0-0000-7000-8000-000000000004",
    practitionerName: "Karim Haddad",
    docType: "certificate_general",
    title: "Certificat médical",
    body: "Je soussigné, Dr Karim Haddad, certifie avoir examiné ce jour Élodie Benali.\nSon état de santé ne présente pas de contre-indication.",
    issuedAt: "2026-12-15",
    createdAt: "2026-12-15T10:00:00.000Z",
    updatedAt: "2026-12-15T10:00:00.000Z",
    ...over,
  };
}

export function labRequest(over: Partial<LabRequest> = {}): LabRequest {
  const base = "0190a0b0-0000-7000-8000-0000000004";
  const it = (n: number, name: string, category: string) => ({
    id: n,
    uuid: `${base}${String(n).padStart(2, "0")}`,
    labRequestUuid: `${base}00`,
    name,
    category,
  });
  return {
    id: 4,
    uuid: `${base}00`,
    requestNumber: "3820260000011",
    patientUuid: "0190a0b0-0000-7000-8000-000000000003",
    patientName: "Élodie Benali",
    practitionerUuid: "0190a0b0-0000-7000-8000-000000000004",
    practitionerName: "Karim Haddad",
    requestedAt: "2026-12-15",
    clinicalInfo: "Fatigue persistante",
    urgent: true,
    items: [
      it(1, "Glycémie à jeun", "bilan_glucidique"),
      it(2, "HbA1c", "bilan_glucidique"),
      it(3, "FNS (NFS)", "hematologie"),
      it(4, "Échographie", "analyse"),
    ],
    createdAt: "2026-12-15T10:00:00.000Z",
    updatedAt: "2026-12-15T10:00:00.000Z",
    ...over,
  };
}

export function payment(over: Partial<Payment> = {}): Payment {
  return {
    id: 9,
    uuid: "0190a0b0-0000-7000-8000-000000000501",
    paymentNumber: "9820260000031",
    appointmentUuid: "0190a0b0-0000-7000-8000-000000000502",
    patientUuid: "0190a0b0-0000-7000-8000-000000000003",
    patientName: "Élodie Benali",
    practitionerUuid: "0190a0b0-0000-7000-8000-000000000004",
    practitionerName: "Karim Haddad",
    conventionName: "CNAS",
    subtotalAmount: 4500,
    surchargeAmount: 0,
    totalAmount: 4000,
    patientShareAmount: 1600,
    insurerShareAmount: 2400,
    mutuelleShareAmount: 0,
    amountPaid: 1600,
    status: "paid",
    insurerClaimStatus: "not_submitted",
    discountAmount: 500,
    discountReason: "Fidélité",
    hasUnresolvedConflict: false,
    lineItems: [
      { id: 1, uuid: "l1", paymentUuid: "p", label: "Consultation", category: "visite", unitPrice: 2500, quantity: 1, lineTotal: 2500, coveredBy: "insurer" },
      { id: 2, uuid: "l2", paymentUuid: "p", label: "ECG", category: "acte", unitPrice: 2000, quantity: 1, lineTotal: 2000, coveredBy: "patient" },
    ],
    createdAt: "2026-12-15T10:00:00.000Z",
    updatedAt: "2026-12-15T10:00:00.000Z",
    ...over,
  };
}

export const steps: PaymentTransaction[] = [
  { id: 1, uuid: "t1", paymentUuid: "p", amount: 1000, paymentMethod: "cash", paymentDate: "2026-12-15", refunded: false, createdAt: "2026-12-15T10:05:00.000Z" },
  { id: 2, uuid: "t2", paymentUuid: "p", amount: 600, paymentMethod: "card", paymentDate: "2026-12-15", refunded: false, createdAt: "2026-12-15T10:06:00.000Z" },
];

// A 24 x 12 PNG in the clinic's green, made here so that no picture file is needed.
function crc32(bytes: Uint8Array): number {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

function chunk(type: string, data: Uint8Array): Buffer {
  const body = Buffer.concat([Buffer.from(type, "ascii"), Buffer.from(data)]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}

function png(width: number, height: number, rgb: [number, number, number]): Uint8Array {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rows.set(rgb, y * (width * 3 + 1) + 1 + x * 3);
  }
  return new Uint8Array(
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk("IHDR", header),
      chunk("IDAT", deflateSync(rows)),
      chunk("IEND", new Uint8Array()),
    ]),
  );
}

export const kLogoUpload = "0190a0b0-0000-7000-8000-000000000777";
export const logoPNG = png(24, 12, [0x17, 0x67, 0x73]);
