// Documents, laboratory requests and payment receipts: sheets on the station's paper size
// with the clinic's header and a signature area when the station asks for them.
import { labPanelLabel } from "./labPanels";
import type {
  Clinic,
  IssuedDocument,
  LabRequest,
  LabRequestItem,
  Payment,
  PaymentTransaction,
  PrintImage,
  SheetPrintSettings,
  StationPrinting,
} from "./records";
import { frenchDate, Sheet } from "./sheet";
import { formatMoney } from "../lib/format";

const kAccent = "#176773";

function margin(sheet: Sheet): number {
  return sheet.width > 160 ? 18 : 12;
}

// The clinic's name (and its Arabic name), address and identifiers; returns the baseline
// below the header.
function drawClinicHeader(sheet: Sheet, clinic: Clinic | null | undefined, y: number): number {
  const m = margin(sheet);
  const right = sheet.width - m;
  let at = y;
  if (!clinic) return at;
  // The logo stands left of the name, which moves right by its width.
  const logo = clinic.logo ? sheet.image(clinic.logo, m, y - 5, 30, 14) : null;
  const left = logo ? m + logo.width + 4 : m;
  if (clinic.name?.trim()) {
    sheet.font(13, "bold", kAccent);
    sheet.text(clinic.name.trim(), left, at);
  }
  if (clinic.nameArabic?.trim()) {
    sheet.font(13, "bold", kAccent);
    const arabic = clinic.nameArabic.trim();
    const latinEnd = left + (clinic.name?.trim() ? sheet.textWidth(clinic.name.trim()) : 0);
    // On a narrow sheet the Arabic name takes a line of its own rather than touch the other.
    if (latinEnd + 6 + sheet.textWidth(arabic) > right) at += sheet.lineHeight(1.2);
    sheet.text(arabic, right, at, "right");
  }
  at += sheet.lineHeight(1.2) + 0.5;
  const lines = [
    clinic.address?.trim(),
    [clinic.phoneNumber?.trim() && `Tél : ${clinic.phoneNumber.trim()}`, clinic.fax?.trim() && `Fax : ${clinic.fax.trim()}`]
      .filter(Boolean)
      .join("   "),
    [
      clinic.nif?.trim() && `NIF : ${clinic.nif.trim()}`,
      clinic.nis?.trim() && `NIS : ${clinic.nis.trim()}`,
      clinic.rc?.trim() && `RC : ${clinic.rc.trim()}`,
      clinic.ai?.trim() && `AI : ${clinic.ai.trim()}`,
    ]
      .filter(Boolean)
      .join("   "),
  ].filter(Boolean) as string[];
  sheet.font(8, "normal", "#444444");
  for (const line of lines) {
    sheet.text(line, left, at);
    at += sheet.lineHeight(1.2);
  }
  if (logo) at = Math.max(at, y - 5 + logo.height + 2);
  sheet.rule(m, at, right, kAccent, 0.5);
  return at + 7;
}

// The title, the number (with its barcode when asked) and the day, right of the title.
function drawTitleBlock(sheet: Sheet, title: string, number: string, day: string, barcode: boolean, y: number): number {
  const m = margin(sheet);
  const right = sheet.width - m;
  let bottom = y;
  if (barcode) bottom = y - 4 + sheet.barcode(number, right, y - 4, { align: "right", height: 9 });
  sheet.font(14, "bold", "#000000");
  sheet.text(title, m, y + 2);
  sheet.font(9, "normal", "#333333");
  sheet.text(`N° ${number}`, m, y + 8);
  if (day) sheet.text(`Date : ${day}`, m, y + 12.5);
  return Math.max(bottom, y + 13) + 6;
}

function labelled(sheet: Sheet, label: string, value: string, x: number, y: number): void {
  sheet.font(9, "normal", "#444444");
  sheet.text(label, x, y);
  const w = sheet.textWidth(`${label} `);
  sheet.font(10, "bold", "#000000");
  sheet.text(value, x + w, y);
}

function signature(sheet: Sheet, y: number, practitioner?: string, image?: PrintImage | null): void {
  const m = margin(sheet);
  let at = y + 6;
  if (at > sheet.height - 30) {
    sheet.newPage();
    at = 25;
  }
  const x = sheet.width - m - 60;
  if (practitioner) {
    sheet.font(9, "bold", "#000000");
    sheet.text(practitioner, x, at);
    at += 5;
  }
  sheet.signatureArea(x, at, 60, image);
}

export interface DocumentInput {
  document: IssuedDocument;
  settings: SheetPrintSettings;
  signature?: PrintImage | null;
  clinic?: Clinic | null;
  printing: StationPrinting;
}

export function drawDocument(sheet: Sheet, input: DocumentInput): void {
  const { document: d, settings, printing } = input;
  if (settings.watermark?.visible && settings.watermark.text) sheet.watermark(settings.watermark.text);
  const m = margin(sheet);
  let y = printing.includeClinicHeader ? drawClinicHeader(sheet, input.clinic, 18) : 18;
  y = drawTitleBlock(sheet, d.title, d.documentNumber, frenchDate(d.issuedAt), settings.showBarcode, y);
  if (d.patientName) {
    labelled(sheet, "Patient :", d.patientName, m, y);
    y += 8;
  }
  sheet.font(10.5, "normal", "#000000");
  y = sheet.paragraph(d.body, m, y, sheet.width - 2 * m, { bottom: sheet.height - 20 });
  if (printing.includeSignatureArea) signature(sheet, y, d.practitionerName, input.signature);
  if (d.voidedAt) sheet.voidMark("ANNULÉ", d.voidReason);
}

export interface LabRequestInput {
  request: LabRequest;
  settings: SheetPrintSettings;
  signature?: PrintImage | null;
  clinic?: Clinic | null;
  printing: StationPrinting;
}

// Items grouped by their panel, in the order the server lists them (category, then name).
export function groupByCategory(items: LabRequestItem[]): { label: string; items: LabRequestItem[] }[] {
  const groups: { key: string; label: string; items: LabRequestItem[] }[] = [];
  for (const item of items) {
    let group = groups.find((g) => g.key === item.category);
    if (!group) {
      group = { key: item.category, label: labPanelLabel(item.category), items: [] };
      groups.push(group);
    }
    group.items.push(item);
  }
  return groups;
}

export function drawLabRequest(sheet: Sheet, input: LabRequestInput): void {
  const { request: r, settings, printing } = input;
  if (settings.watermark?.visible && settings.watermark.text) sheet.watermark(settings.watermark.text);
  const m = margin(sheet);
  const width = sheet.width - 2 * m;
  const bottom = sheet.height - 20;
  let y = printing.includeClinicHeader ? drawClinicHeader(sheet, input.clinic, 18) : 18;
  y = drawTitleBlock(sheet, "Demande d'analyses", r.requestNumber, frenchDate(r.requestedAt), settings.showBarcode, y);
  if (r.urgent) {
    sheet.box(m, y - 4.5, 22, 6.5, "#b00020");
    sheet.font(10, "bold", "#ffffff");
    sheet.text("URGENT", m + 11, y, "center");
    y += 8;
  }
  if (r.patientName) {
    labelled(sheet, "Patient :", r.patientName, m, y);
    y += 6;
  }
  if (r.practitionerName) {
    labelled(sheet, "Prescripteur :", r.practitionerName, m, y);
    y += 6;
  }
  if (r.clinicalInfo?.trim()) {
    sheet.font(9, "normal", "#000000");
    y = sheet.paragraph(`Renseignements cliniques : ${r.clinicalInfo.trim()}`, m, y, width, { bottom });
  }
  y += 3;
  for (const group of groupByCategory(r.items ?? [])) {
    if (y > bottom - 12) {
      sheet.newPage();
      y = 20;
    }
    sheet.font(10.5, "bold", kAccent);
    sheet.text(group.label, m, y);
    sheet.rule(m, y + 1.2, m + width, kAccent, 0.2);
    y += 6;
    sheet.font(10, "normal", "#000000");
    for (const item of group.items) {
      if (y > bottom) {
        sheet.newPage();
        y = 20;
      }
      sheet.box(m + 1, y - 2.8, 2.8, 2.8, null, "#333333");
      y = sheet.paragraph(item.name, m + 6, y, width - 6, { bottom });
    }
    y += 2;
  }
  if (printing.includeSignatureArea) signature(sheet, y, r.practitionerName, input.signature);
  if (r.voidedAt) sheet.voidMark("ANNULÉE", r.voidReason);
}

export interface ReceiptInput {
  payment: Payment;
  steps: PaymentTransaction[];
  clinic?: Clinic | null;
  printing: StationPrinting;
}

// Amounts on the French printouts, as the interface's one money format writes them in
// French, with plain spaces between thousands: 1 234,50 DA.
export function amountText(value: number): string {
  return formatMoney(value, "fr").replace(/[\u202f\u00a0]/g, " ");
}

const kMethods: Record<string, string> = {
  cash: "Espèces",
  card: "Carte",
  cheque: "Chèque",
  virement: "Virement",
  tiers_payant: "Tiers payant",
};

export function drawReceipt(sheet: Sheet, input: ReceiptInput): void {
  const { payment: p } = input;
  const m = margin(sheet);
  const right = sheet.width - m;
  const bottom = sheet.height - 20;
  let y = drawClinicHeader(sheet, input.clinic, 18);
  y = drawTitleBlock(sheet, "Reçu de paiement", p.paymentNumber, frenchDate(p.createdAt), false, y);
  if (p.patientName) {
    labelled(sheet, "Patient :", p.patientName, m, y);
    y += 6;
  }
  if (p.practitionerName) {
    labelled(sheet, "Praticien :", p.practitionerName, m, y);
    y += 6;
  }
  if (p.conventionName) {
    labelled(sheet, "Convention :", p.conventionName, m, y);
    y += 6;
  }
  y += 2;
  const row = (label: string, amount: string, weight: "normal" | "bold" = "normal") => {
    if (y > bottom) {
      sheet.newPage();
      y = 20;
    }
    sheet.font(9.5, weight, "#000000");
    sheet.text(label, m, y);
    sheet.text(amount, right, y, "right");
    y += sheet.lineHeight(1.45);
  };
  sheet.font(9, "bold", kAccent);
  sheet.text("Prestation", m, y);
  sheet.text("Montant", right, y, "right");
  sheet.rule(m, y + 1.2, right, kAccent, 0.3);
  y += 6;
  for (const line of p.lineItems ?? []) row(line.quantity > 1 ? `${line.label} × ${line.quantity}` : line.label, amountText(line.lineTotal));
  sheet.rule(m, y - 3, right, "#999999", 0.2);
  y += 1;
  row("Sous-total", amountText(p.subtotalAmount));
  if (p.surchargeAmount) row("Supplément", amountText(p.surchargeAmount));
  if (p.discountAmount) row(p.discountReason ? `Remise (${p.discountReason})` : "Remise", amountText(-p.discountAmount));
  if (p.insurerShareAmount) row("Part assureur", amountText(p.insurerShareAmount));
  if (p.mutuelleShareAmount) row("Part mutuelle", amountText(p.mutuelleShareAmount));
  row("Part patient", amountText(p.patientShareAmount));
  row("Total", amountText(p.totalAmount), "bold");
  const live = input.steps.filter((s) => s.amount !== 0);
  if (live.length) {
    y += 3;
    sheet.font(9, "bold", kAccent);
    sheet.text("Règlements", m, y);
    sheet.rule(m, y + 1.2, right, kAccent, 0.3);
    y += 6;
    for (const s of live) {
      const method = kMethods[s.paymentMethod] ?? s.paymentMethod;
      row(`${frenchDate(s.paymentDate)}  ${method}${s.reversesTransactionUuid ? " (annulation)" : ""}`, amountText(s.amount));
    }
  }
  y += 1;
  row("Montant réglé", amountText(p.amountPaid), "bold");
  if (input.printing.includeSignatureArea) signature(sheet, y);
}
