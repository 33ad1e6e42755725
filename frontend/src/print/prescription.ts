// Prescriptions on A5, by the practitioner's layout. In overlay mode with a reference
// picture each visible item is placed at its own position (the picture only served to
// align them in the editor and is never printed); otherwise the complete sheet is drawn
// in one of five styles, with the accent colour, grayscale and watermark of the layout.
import { fullPosologyText, isNarcotic, kNarcoticMark } from "./posology";
import {
  kLayoutFieldKeys,
  type Clinic,
  type FieldPosition,
  type LayoutFieldKey,
  type Prescription,
  type PrescriptionItem,
  type PrescriptionLayout,
  type PrintImage,
  type TemplateStyle,
  kTemplateStyles,
} from "./records";
import { frenchDate, Sheet, validColor } from "./sheet";
import { formatNumber } from "../lib/numbers";

export interface PrescriptionInput {
  prescription: Prescription;
  layout: PrescriptionLayout;
  clinic?: Clinic | null;
  signature?: PrintImage | null;
  // The practitioner's names in Arabic, which the bilingual design prints beside the French.
  practitionerArabic?: { name?: string; specialty?: string } | null;
}

const kDefaultAccent = "#176773";
const kHidden: FieldPosition = { x: 0, y: 0, visible: false };
const kTitle = "ORDONNANCE";
const kTitleArabic = "وصفة طبية";

function field(layout: PrescriptionLayout, key: LayoutFieldKey): FieldPosition {
  return layout.fields?.[key] ?? kHidden;
}

function styleOf(layout: PrescriptionLayout): TemplateStyle {
  return (kTemplateStyles as readonly string[]).includes(layout.templateId) ? (layout.templateId as TemplateStyle) : "classic";
}

export function usesOverlay(layout: PrescriptionLayout): boolean {
  return layout.mode === "overlay" && !!layout.referenceImageUuid?.trim();
}

// A name that already carries a title ("Dr Samira", "Pr. Haddad", "Docteur Benali") is
// printed as it is, not as "Docteur Dr Samira".
const kTitled = /^(dr|docteur|doctor|pr|professeur|professor)\b\.?/i;

export function doctorName(p: Pick<Prescription, "practitionerName" | "practitionerTitle">): string {
  const name = p.practitionerName?.trim() ?? "";
  if (!name) return "";
  if (kTitled.test(name)) return name;
  const title = p.practitionerTitle?.trim();
  return title ? `${title} ${name}` : `Dr ${name}`;
}

function dateLine(p: Prescription): string {
  const place = p.place?.trim();
  const day = frenchDate(p.prescribedAt);
  return place ? `${place}, le ${day}` : `Le ${day}`;
}

// A weight or height is stored in its plain form ("68.5"); the sheet is French: "68,5". A
// text in any other form is printed as it stands.
function frenchMeasure(text: string): string {
  return /^\d+(?:\.\d+)?$/.test(text) ? formatNumber(Number(text), { decimals: 2, grouping: false }, "fr") : text;
}

// The text of each simple item; the list, the signature and the barcode are drawn apart.
export function itemTexts(p: Prescription, clinic?: Clinic | null): Record<LayoutFieldKey, string> {
  const texts = Object.fromEntries(kLayoutFieldKeys.map((k) => [k, ""])) as Record<LayoutFieldKey, string>;
  texts.cabinetName = clinic?.name?.trim() ?? "";
  texts.doctorName = doctorName(p);
  texts.specialty = p.practitionerSpecialty?.trim() ?? "";
  texts.ordreNumber = p.practitionerOrdreNumber?.trim() ? `N° d'ordre : ${p.practitionerOrdreNumber.trim()}` : "";
  texts.address = (p.practitionerAddress?.trim() || clinic?.address?.trim()) ?? "";
  const phone = p.practitionerPhone?.trim() || clinic?.phoneNumber?.trim();
  texts.phone = phone ? `Tél : ${phone}` : "";
  texts.email = p.practitionerEmail?.trim() ?? "";
  texts.date = dateLine(p);
  texts.patientLastName = p.patientLastName?.trim() ?? "";
  texts.patientFirstName = p.patientFirstName?.trim() ?? "";
  texts.patientAge = p.patientAge != null && p.patientAge >= 0 ? `${p.patientAge} ans` : "";
  texts.patientWeight = p.weight?.trim() ? `Poids : ${frenchMeasure(p.weight.trim())} kg` : "";
  texts.patientHeight = p.height?.trim() ? `Taille : ${frenchMeasure(p.height.trim())} cm` : "";
  texts.diagnosis = p.diagnosis?.trim() ? `Diagnostic : ${p.diagnosis.trim()}` : "";
  texts.notes = p.notes?.trim() ?? "";
  texts.ordonnanceNumber = `N° ${p.ordonnanceNumber}`;
  return texts;
}

function itemTitle(item: PrescriptionItem): string {
  const brand = item.brand?.trim();
  return brand ? `${item.dci.trim()} (${brand})` : item.dci.trim();
}

function itemDetail(item: PrescriptionItem): string {
  const parts = [item.form, item.strength, item.packaging].map((s) => s?.trim() ?? "").filter(Boolean);
  if (item.quantity > 1) parts.push(`Qté : ${item.quantity}`);
  return parts.join(" · ");
}

function itemFlags(item: PrescriptionItem): string {
  const flags: string[] = [];
  if (isNarcotic(item)) flags.push(kNarcoticMark);
  if (item.doNotSubstitute) flags.push("Non substituable");
  if (item.renewals > 0) flags.push(`À renouveler ${item.renewals} fois`);
  return flags.join(" · ");
}

interface ListStyle {
  marker: "number" | "bullet";
  accent: string;
  bottom: number;
}

// The lines of the prescription from baseline y; returns the baseline after the list.
function drawItems(sheet: Sheet, items: PrescriptionItem[], x: number, y: number, width: number, style: ListStyle): number {
  let at = y;
  const indent = 5;
  items.forEach((item, i) => {
    if (at > style.bottom - 10) {
      sheet.newPage();
      at = 20;
    }
    sheet.font(10, "bold", style.accent);
    sheet.text(style.marker === "number" ? `${i + 1}.` : "•", x, at);
    sheet.font(10, "bold", "#000000");
    at = sheet.paragraph(itemTitle(item), x + indent, at, width - indent, { bottom: style.bottom });
    const detail = itemDetail(item);
    if (detail) {
      sheet.font(8.5, "normal", "#444444");
      at = sheet.paragraph(detail, x + indent, at, width - indent, { bottom: style.bottom });
    }
    sheet.font(9.5, "normal", "#000000");
    at = sheet.paragraph(fullPosologyText(item), x + indent, at, width - indent, { bottom: style.bottom });
    if (item.instructions?.trim()) {
      sheet.font(8.5, "normal", "#333333");
      at = sheet.paragraph(item.instructions.trim(), x + indent, at, width - indent, { bottom: style.bottom });
    }
    const flags = itemFlags(item);
    if (flags) {
      sheet.font(8.5, "bold", isNarcotic(item) ? "#b00020" : "#333333");
      at = sheet.paragraph(flags, x + indent, at, width - indent, { bottom: style.bottom });
    }
    at += 1.5;
  });
  return at;
}

// Overlay: every visible item at its own place over the clinic's pre-printed pad.
function drawOverlay(sheet: Sheet, input: PrescriptionInput): void {
  const { prescription: p, layout } = input;
  const texts = itemTexts(p, input.clinic);
  const simple: LayoutFieldKey[] = [
    "cabinetName", "doctorName", "specialty", "ordreNumber", "address", "phone", "email", "date",
    "patientLastName", "patientFirstName", "patientAge", "patientWeight", "patientHeight",
    "diagnosis", "notes", "ordonnanceNumber",
  ];
  for (const key of simple) {
    const f = field(layout, key);
    if (!f.visible || !texts[key]) continue;
    const weight = key === "cabinetName" || key === "doctorName" || key === "patientLastName" ? "bold" : "normal";
    sheet.font(key === "cabinetName" ? 12 : 10, weight, "#000000");
    if (key === "diagnosis" || key === "notes") sheet.paragraph(texts[key], f.x, f.y, sheet.width - f.x - 8);
    else sheet.text(texts[key], f.x, f.y);
  }
  const barcode = field(layout, "barcode");
  if (barcode.visible) sheet.barcode(p.ordonnanceNumber, barcode.x, barcode.y, { height: 8 });
  const signature = field(layout, "signatureArea");
  if (signature.visible) sheet.signatureArea(signature.x, signature.y, 50, input.signature);
  const list = field(layout, "medicationList");
  if (list.visible) {
    const width = sheet.width - list.x - 8;
    const bottom = sheet.height - 12;
    const end = drawItems(sheet, p.items ?? [], list.x, list.y, width, { marker: "number", accent: "#000000", bottom });
    if (p.overallDuration?.trim()) {
      sheet.font(9, "bold", "#000000");
      sheet.paragraph(`Durée du traitement : ${p.overallDuration.trim()}`, list.x, end + 1, width, { bottom });
    }
  }
}

interface Header {
  texts: Record<LayoutFieldKey, string>;
  shown(key: LayoutFieldKey): string;
}

function header(input: PrescriptionInput): Header {
  const texts = itemTexts(input.prescription, input.clinic);
  return { texts, shown: (key) => (field(input.layout, key).visible ? texts[key] : "") };
}

// The header of each style; returns the baseline where the patient block starts.
function drawLetterheadTop(sheet: Sheet, input: PrescriptionInput, style: TemplateStyle, accent: string): number {
  const h = header(input);
  const p = input.prescription;
  const m = 12;
  const right = sheet.width - m;
  const barcodeShown = field(input.layout, "barcode").visible;
  const contact = [h.shown("address"), h.shown("phone"), h.shown("email")].filter(Boolean);

  const leftBlock = (x: number, y: number, color: string, align: "left" | "center" = "left"): number => {
    let at = y;
    const line = (text: string, size: number, weight: "normal" | "bold", c: string) => {
      if (!text) return;
      sheet.font(size, weight, c);
      sheet.text(text, x, at, align);
      at += sheet.lineHeight(1.25);
    };
    line(h.shown("cabinetName"), 12, "bold", color);
    line(h.shown("doctorName"), 10.5, "bold", style === "banded" ? color : "#000000");
    line(h.shown("specialty"), 9, "normal", style === "banded" ? color : "#333333");
    line(h.shown("ordreNumber"), 8, "normal", style === "banded" ? color : "#444444");
    for (const c of contact) line(c, 8, "normal", style === "banded" ? color : "#555555");
    return at;
  };

  let y: number;
  switch (style) {
    case "banded": {
      const bandHeight = 40;
      sheet.box(0, 0, sheet.width, bandHeight, accent);
      const end = leftBlock(m, 10, "#ffffff");
      let arabicAt = 10;
      const arabicLine = (text: string | undefined, key: LayoutFieldKey, size: number, weight: "normal" | "bold") => {
        if (!text?.trim() || !field(input.layout, key).visible) return;
        sheet.font(size, weight, "#ffffff");
        sheet.text(text.trim(), right, arabicAt, "right");
        arabicAt += sheet.lineHeight(1.25);
      };
      arabicLine(input.clinic?.nameArabic, "cabinetName", 12, "bold");
      arabicLine(input.practitionerArabic?.name, "doctorName", 10.5, "bold");
      arabicLine(input.practitionerArabic?.specialty, "specialty", 9, "normal");
      let top = Math.max(end, bandHeight) + 4;
      if (barcodeShown) top = Math.max(top, bandHeight + 3 + sheet.barcode(p.ordonnanceNumber, right, bandHeight + 3, { align: "right", height: 8 }));
      sheet.font(13, "bold", accent);
      sheet.text(`${kTitle} · ${kTitleArabic}`, m, bandHeight + 9);
      y = top + 4;
      break;
    }
    case "minimal": {
      const end = leftBlock(m, 12, "#000000");
      let top = end;
      if (barcodeShown) top = Math.max(top, 8 + sheet.barcode(p.ordonnanceNumber, right, 8, { align: "right", height: 7 }));
      sheet.rule(m, top + 1, right, "#bbbbbb", 0.15);
      sheet.font(10, "normal", "#000000");
      sheet.text("Ordonnance", m, top + 7);
      y = top + 12;
      break;
    }
    case "emblem": {
      const cx = sheet.width / 2;
      const initials = (h.shown("cabinetName") || h.shown("doctorName") || "Rx")
        .split(/\s+/)
        .filter((w) => /\p{L}/u.test(w[0] ?? ""))
        .slice(0, 2)
        .map((w) => w[0].toUpperCase())
        .join("");
      // The clinic's logo is the emblem; without one (or on a grayscale sheet, which a
      // coloured picture would break) its initials in a disc.
      const logo = input.clinic?.logo && !input.layout.grayscale ? sheet.image(input.clinic.logo, cx, 7, 40, 16, "center") : null;
      if (!logo) {
        sheet.circle(cx, 15, 8, accent);
        sheet.font(12, "bold", "#ffffff");
        sheet.text(initials || "Rx", cx, 17, "center");
      }
      const end = leftBlock(cx, 29, accent, "center");
      let top = end;
      if (barcodeShown) top = top + sheet.barcode(p.ordonnanceNumber, cx, top, { align: "center", height: 7 });
      sheet.rule(cx - 35, top + 1, cx + 35, accent, 0.4);
      sheet.font(13, "bold", accent);
      sheet.text(kTitle, cx, top + 8, "center");
      y = top + 13;
      break;
    }
    case "bulleted": {
      sheet.box(0, 0, 5, sheet.height, accent);
      const end = leftBlock(m, 13, accent);
      let top = end;
      if (barcodeShown) top = Math.max(top, 9 + sheet.barcode(p.ordonnanceNumber, right, 9, { align: "right", height: 8 }));
      sheet.font(13, "bold", accent);
      sheet.text(kTitle, m, top + 6);
      y = top + 11;
      break;
    }
    default: {
      const end = leftBlock(m, 14, accent);
      let top = end;
      if (barcodeShown) top = Math.max(top, 10 + sheet.barcode(p.ordonnanceNumber, right, 10, { align: "right", height: 9 }));
      sheet.rule(m, top + 1, right, accent, 0.6);
      sheet.font(14, "bold", accent);
      sheet.text(kTitle, sheet.width / 2, top + 9, "center");
      y = top + 14;
    }
  }
  const number = h.shown("ordonnanceNumber");
  if (number) {
    sheet.font(8.5, "normal", "#333333");
    sheet.text(number, m, y);
  }
  if (h.shown("date")) {
    sheet.font(9, "normal", "#000000");
    sheet.text(h.shown("date"), right, y, "right");
  }
  return y + 6;
}

function drawLetterhead(sheet: Sheet, input: PrescriptionInput): void {
  const { prescription: p, layout } = input;
  const style = styleOf(layout);
  const accent = style === "minimal" ? "#000000" : validColor(layout.accentColor, kDefaultAccent);
  if (layout.watermark?.visible && layout.watermark.text) sheet.watermark(layout.watermark.text);
  const m = 12;
  const width = sheet.width - 2 * m;
  const h = header(input);
  let y = drawLetterheadTop(sheet, input, style, accent);

  // Patient
  const name = [h.shown("patientLastName"), h.shown("patientFirstName")].filter(Boolean).join(" ");
  if (name) {
    sheet.font(9, "normal", "#444444");
    sheet.text("Patient :", m, y);
    const labelWidth = sheet.textWidth("Patient : ");
    sheet.font(10.5, "bold", "#000000");
    sheet.text(name, m + labelWidth, y);
    y += sheet.lineHeight();
  }
  const vitals = [h.shown("patientAge") && `Âge : ${h.shown("patientAge")}`, h.shown("patientWeight"), h.shown("patientHeight")].filter(Boolean);
  if (vitals.length) {
    sheet.font(9, "normal", "#000000");
    sheet.text(vitals.join("    "), m, y);
    y += sheet.lineHeight();
  }
  if (h.shown("diagnosis")) {
    sheet.font(9, "normal", "#000000");
    y = sheet.paragraph(h.shown("diagnosis"), m, y, width);
  }
  y += 3;
  const bottom = sheet.height - 30;
  if (field(layout, "medicationList").visible) {
    y = drawItems(sheet, p.items ?? [], m, y, width, {
      marker: style === "bulleted" ? "bullet" : "number",
      accent,
      bottom,
    });
  }
  if (p.overallDuration?.trim()) {
    sheet.font(9, "bold", "#000000");
    y = sheet.paragraph(`Durée du traitement : ${p.overallDuration.trim()}`, m, y + 1, width, { bottom });
  }
  if (h.shown("notes")) {
    sheet.font(8.5, "normal", "#333333");
    y = sheet.paragraph(h.shown("notes"), m, y + 2, width, { bottom });
  }
  if (field(layout, "signatureArea").visible) {
    if (y > sheet.height - 28) {
      sheet.newPage();
      y = 20;
    }
    sheet.signatureArea(sheet.width - m - 50, Math.max(y + 4, sheet.height - 28), 50, input.signature);
  }
  if (style !== "minimal" && input.clinic?.name?.trim() && field(layout, "cabinetName").visible) {
    sheet.rule(m, sheet.height - 9, sheet.width - m, accent, 0.3);
    sheet.font(7, "normal", "#555555");
    sheet.text(input.clinic.name.trim(), sheet.width / 2, sheet.height - 5, "center");
  }
}

export function drawPrescription(sheet: Sheet, input: PrescriptionInput): void {
  if (usesOverlay(input.layout)) drawOverlay(sheet, input);
  else drawLetterhead(sheet, input);
  if (input.prescription.isVoided) sheet.voidMark("ANNULÉE", input.prescription.voidReason);
}
