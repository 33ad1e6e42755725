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

// Where a sheet's lines begin and end: a right-to-left sheet (the Arabic receipt) starts
// at the right margin and puts its amounts and barcode at the left one.
interface Side {
  start: number;
  end: number;
  startAlign: "left" | "right";
  endAlign: "left" | "right";
  // x moved `by` millimetres along the line's direction.
  along(x: number, by: number): number;
}

function sideOf(sheet: Sheet, rtl = false): Side {
  const m = margin(sheet);
  const right = sheet.width - m;
  return rtl
    ? { start: right, end: m, startAlign: "right", endAlign: "left", along: (x, by) => x - by }
    : { start: m, end: right, startAlign: "left", endAlign: "right", along: (x, by) => x + by };
}

// The title, the number (with its barcode when asked) and the day, below the title.
function drawTitleBlock(
  sheet: Sheet,
  title: string,
  number: string,
  day: string,
  barcode: boolean,
  y: number,
  words: { number: string; date: string } = { number: "N°", date: "Date :" },
  side: Side = sideOf(sheet),
): number {
  let bottom = y;
  if (barcode) bottom = y - 4 + sheet.barcode(number, side.end, y - 4, { align: side.endAlign, height: 9 });
  sheet.font(14, "bold", "#000000");
  sheet.text(title, side.start, y + 2, side.startAlign);
  sheet.font(9, "normal", "#333333");
  sheet.text(`${words.number} ${number}`, side.start, y + 8, side.startAlign);
  if (day) sheet.text(`${words.date} ${day}`, side.start, y + 12.5, side.startAlign);
  return Math.max(bottom, y + 13) + 6;
}

function labelled(sheet: Sheet, label: string, value: string, x: number, y: number, side: Side = sideOf(sheet)): void {
  sheet.font(9, "normal", "#444444");
  sheet.text(label, x, y, side.startAlign);
  const w = sheet.textWidth(`${label} `);
  sheet.font(10, "bold", "#000000");
  sheet.text(value, side.along(x, w), y, side.startAlign);
}

function signature(sheet: Sheet, y: number, practitioner?: string, image?: PrintImage | null, label?: string): void {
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
  sheet.signatureArea(x, at, 60, image, label);
}

export interface DocumentInput {
  document: IssuedDocument;
  settings: SheetPrintSettings;
  signature?: PrintImage | null;
  clinic?: Clinic | null;
  printing: StationPrinting;
}

// The starter certificates end with the doctor's name above a line for signature and
// stamp; the sheet's signature area prints both, so when it is drawn those closing lines
// are left out and the page has one place to sign.
const kSigningLine = /^\s*signature et cachet\s*:?[\s_.]*$/i;
const kTitle = /^(dr|docteur|pr|professeur)\b\.?\s*/i;

export function withoutSigningLines(body: string, practitioner?: string): string {
  const lines = body.replace(/\s+$/, "").split("\n");
  if (!kSigningLine.test(lines[lines.length - 1] ?? "")) return body;
  lines.pop();
  const bare = (name: string) => name.trim().replace(kTitle, "").toLowerCase();
  if (practitioner && lines.length > 0 && bare(lines[lines.length - 1]) === bare(practitioner)) lines.pop();
  return lines.join("\n").replace(/\s+$/, "");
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
  const body = printing.includeSignatureArea ? withoutSigningLines(d.body, d.practitionerName) : d.body;
  y = sheet.paragraph(body, m, y, sheet.width - 2 * m, { bottom: sheet.height - 20 });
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
  // The language of the screen it is printed from; French when not given.
  language?: string;
}

// Amounts on the French printouts, as the interface's one money format writes them in
// French, with plain spaces between thousands: 1 234,50 DA.
export function amountText(value: number, language = "fr"): string {
  return formatMoney(value, language).replace(/[\u202f\u00a0]/g, " ");
}

interface ReceiptWords {
  title: string;
  number: string;
  date: string;
  patient: string;
  practitioner: string;
  convention: string;
  service: string;
  amount: string;
  subtotal: string;
  surcharge: string;
  discount: string;
  insurer: string;
  mutuelle: string;
  patientShare: string;
  total: string;
  steps: string;
  reversal: string;
  paid: string;
  signature: string;
  methods: Record<string, string>;
}

// The receipt in the reader's language: nothing in its layout is fixed to French.
const kReceiptWords: Record<"fr" | "en" | "ar", ReceiptWords> = {
  fr: {
    title: "Reçu de paiement",
    number: "N°",
    date: "Date :",
    patient: "Patient :",
    practitioner: "Praticien :",
    convention: "Convention :",
    service: "Prestation",
    amount: "Montant",
    subtotal: "Sous-total",
    surcharge: "Supplément",
    discount: "Remise",
    insurer: "Part assureur",
    mutuelle: "Part mutuelle",
    patientShare: "Part patient",
    total: "Total",
    steps: "Règlements",
    reversal: "annulation",
    paid: "Montant réglé",
    signature: "Signature et cachet",
    methods: { cash: "Espèces", card: "Carte", cheque: "Chèque", virement: "Virement", tiers_payant: "Tiers payant" },
  },
  en: {
    title: "Payment receipt",
    number: "No.",
    date: "Date:",
    patient: "Patient:",
    practitioner: "Practitioner:",
    convention: "Convention:",
    service: "Service",
    amount: "Amount",
    subtotal: "Subtotal",
    surcharge: "Surcharge",
    discount: "Discount",
    insurer: "Insurer's share",
    mutuelle: "Mutuelle's share",
    patientShare: "Patient's share",
    total: "Total",
    steps: "Payments",
    reversal: "reversal",
    paid: "Amount paid",
    signature: "Signature and stamp",
    methods: { cash: "Cash", card: "Card", cheque: "Cheque", virement: "Bank transfer", tiers_payant: "Third-party payment" },
  },
  ar: {
    title: "وصل الدفع",
    number: "رقم",
    date: "التاريخ:",
    patient: "المريض:",
    practitioner: "الطبيب:",
    convention: "الاتفاقية:",
    service: "الخدمة",
    amount: "المبلغ",
    subtotal: "المجموع الفرعي",
    surcharge: "مبلغ إضافي",
    discount: "تخفيض",
    insurer: "حصة المؤمِّن",
    mutuelle: "حصة التعاضدية",
    patientShare: "حصة المريض",
    total: "المجموع",
    steps: "الدفعات",
    reversal: "إلغاء",
    paid: "المبلغ المدفوع",
    signature: "التوقيع والختم",
    methods: { cash: "نقدًا", card: "بطاقة", cheque: "شيك", virement: "تحويل بنكي", tiers_payant: "الدفع من طرف ثالث" },
  },
};

export function receiptWords(language: string | undefined): ReceiptWords {
  return language === "en" || language === "ar" ? kReceiptWords[language] : kReceiptWords.fr;
}

export function drawReceipt(sheet: Sheet, input: ReceiptInput): void {
  const { payment: p } = input;
  const language = input.language === "en" || input.language === "ar" ? input.language : "fr";
  const w = receiptWords(language);
  const side = sideOf(sheet, language === "ar");
  const money = (value: number) => amountText(value, language);
  const bottom = sheet.height - 20;
  let y = drawClinicHeader(sheet, input.clinic, 18);
  y = drawTitleBlock(sheet, w.title, p.paymentNumber, frenchDate(p.createdAt), false, y, w, side);
  for (const [label, value] of [
    [w.patient, p.patientName],
    [w.practitioner, p.practitionerName],
    [w.convention, p.conventionName],
  ] as const) {
    if (!value) continue;
    labelled(sheet, label, value, side.start, y, side);
    y += 6;
  }
  y += 2;
  const row = (label: string, amount: string, weight: "normal" | "bold" = "normal") => {
    if (y > bottom) {
      sheet.newPage();
      y = 20;
    }
    sheet.font(9.5, weight, "#000000");
    sheet.text(label, side.start, y, side.startAlign);
    sheet.text(amount, side.end, y, side.endAlign);
    y += sheet.lineHeight(1.45);
  };
  const heading = (left: string, right?: string) => {
    sheet.font(9, "bold", kAccent);
    sheet.text(left, side.start, y, side.startAlign);
    if (right) sheet.text(right, side.end, y, side.endAlign);
    sheet.rule(side.start, y + 1.2, side.end, kAccent, 0.3);
    y += 6;
  };
  heading(w.service, w.amount);
  for (const line of p.lineItems ?? []) row(line.quantity > 1 ? `${line.label} × ${line.quantity}` : line.label, money(line.lineTotal));
  sheet.rule(side.start, y - 3, side.end, "#999999", 0.2);
  y += 1;
  row(w.subtotal, money(p.subtotalAmount));
  if (p.surchargeAmount) row(w.surcharge, money(p.surchargeAmount));
  if (p.discountAmount) row(p.discountReason ? `${w.discount} (${p.discountReason})` : w.discount, money(-p.discountAmount));
  if (p.insurerShareAmount) row(w.insurer, money(p.insurerShareAmount));
  if (p.mutuelleShareAmount) row(w.mutuelle, money(p.mutuelleShareAmount));
  row(w.patientShare, money(p.patientShareAmount));
  row(w.total, money(p.totalAmount), "bold");
  const live = input.steps.filter((s) => s.amount !== 0);
  if (live.length) {
    y += 3;
    heading(w.steps);
    for (const s of live) {
      const method = w.methods[s.paymentMethod] ?? s.paymentMethod;
      row(`${frenchDate(s.paymentDate)}  ${method}${s.reversesTransactionUuid ? ` (${w.reversal})` : ""}`, money(s.amount));
    }
  }
  y += 1;
  row(w.paid, money(p.amountPaid), "bold");
  if (input.printing.includeSignatureArea) signature(sheet, y, undefined, null, w.signature);
}
