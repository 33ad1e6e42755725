/// <reference types="node" />
// Golden checks: records drawn to PDF and read back with poppler and zbar, as a person
// holding the printout would read it.
import { describe, expect, it } from "vitest";
import { fullPosologyText } from "./posology";
import { kTemplateStyles, type PrescriptionLayout, type SheetPrintSettings, type StationPrinting } from "./records";
import { renderPDF } from "./render";
import * as fx from "./testFixtures";
import { barcodesOnPage, colouredPixels, pdfImages, pdfInfo, pdfText } from "./testPdfTools";

// Each check draws, renders and reads back whole pages: slow machines need the time.

const kFonts = fx.systemFonts;
const kPrinting: StationPrinting = { paperSize: "A4", includeClinicHeader: true, includeSignatureArea: true, copies: 1 };
const kSettings: SheetPrintSettings = { practitionerUuid: "p", showBarcode: true, watermark: { visible: false } };
const kReference = "0190a0b0-0000-7000-8000-000000000999";
const fold = (s: string) => s.replace(/\s+/g, " ").trim();

const kLayouts: [string, PrescriptionLayout][] = [
  ...kTemplateStyles.map((style) => [`letterhead ${style}`, fx.layout({ templateId: style })] as [string, PrescriptionLayout]),
  ["overlay with a reference image", fx.layout({ mode: "overlay", referenceImageUuid: kReference })],
  ["overlay without a reference image", fx.layout({ mode: "overlay", templateId: "banded" })],
];

const drawPrescription = (p = fx.prescription(), layout = fx.layout(), copies = 1) =>
  renderPDF({ kind: "prescription", prescription: p, layout, clinic: fx.clinic }, kFonts, copies);

describe("prescriptions", () => {
  // Drawn just before each one, for another patient: nothing of it may show up.
  const other = fx.prescription({
    ordonnanceNumber: "1820260000041",
    patientFirstName: "Yacine",
    patientLastName: "Mokrani",
    diagnosis: "Lombalgie",
    items: [fx.item({ dci: "Ibuprofène", brand: "Brufen", dose: "1 cp", duration: "3 jours" })],
  });

  it.each(kLayouts)("%s holds the patient, the number, every line and the header", async (_, layout) => {
    await drawPrescription(other, layout);
    const p = fx.prescription();
    const text = pdfText(await drawPrescription(p, layout));
    for (const expected of ["Benali", "Élodie", "1820260000042", "Dr Karim Haddad", "Médecine générale"]) {
      expect(text).toContain(expected);
    }
    for (const line of p.items ?? []) {
      expect(text).toContain(line.dci);
      expect(text).toContain(fold(fullPosologyText(line)));
    }
    if (layout.mode !== "overlay" || layout.referenceImageUuid === undefined) expect(text).toContain("Cabinet médical Les Oliviers");
    for (const leaked of ["Mokrani", "Yacine", "Ibuprofène", "Lombalgie", "1820260000041"]) expect(text).not.toContain(leaked);
    // The ordre number is a hidden item of the default layout.
    expect(text).not.toContain("ORD-77431");
  });

  it("places only the visible items over the reference picture", async () => {
    const fields = structuredClone(fx.layout().fields);
    fields.diagnosis = { x: 10, y: 80, visible: false };
    fields.ordreNumber = { x: 90, y: 30, visible: true };
    fields.notes = { x: 10, y: 175, visible: false };
    const text = pdfText(await drawPrescription(fx.prescription(), fx.layout({ mode: "overlay", referenceImageUuid: kReference, fields })));
    expect(text).toContain("N° d'ordre : ORD-77431");
    expect(text).not.toContain("Angine");
    expect(text).not.toContain("Revoir dans une semaine");
  });

  it("leaves out an item that a stored layout lacks", async () => {
    const fields = structuredClone(fx.layout().fields);
    delete fields.medicationList;
    const text = pdfText(await drawPrescription(fx.prescription(), fx.layout({ mode: "overlay", referenceImageUuid: kReference, fields })));
    expect(text).toContain("Benali");
    expect(text).not.toContain("Amoxicilline");
  });

  it("marks a narcotic line and its renewals", async () => {
    const p = fx.prescription({ items: [fx.item({ dci: "Morphine", drugList: "narcotic" }), fx.item({ dci: "Fer", renewals: 2 })] });
    const text = pdfText(await drawPrescription(p));
    expect(text).toMatch(/Morphine.*Stupéfiant.*Fer.*À renouveler 2 fois/);
    expect(text.match(/Stupéfiant/g)).toHaveLength(1);
  });

  it("prints markup and ampersands in names and texts as they are", async () => {
    const p = fx.prescription({ patientLastName: "Dupont & <b>Fils</b>", notes: "<script>x</script> & co" });
    const text = pdfText(await drawPrescription(p));
    expect(text).toContain("Dupont & <b>Fils</b>");
    expect(text).toContain("<script>x</script> & co");
  });

  it("draws the watermark only when it is visible", async () => {
    const hidden = pdfText(await drawPrescription(fx.prescription(), fx.layout({ watermark: { visible: false, text: "CONFIDENTIEL" } })), "raw");
    const shown = pdfText(await drawPrescription(fx.prescription(), fx.layout({ watermark: { visible: true, text: "CONFIDENTIEL" } })), "raw");
    expect(hidden).not.toContain("CONFIDENTIEL");
    expect(shown).toContain("CONFIDENTIEL");
  });

  it.each(["banded", "emblem"])("%s prints in grey alone when the layout asks for grayscale", async (templateId) => {
    const colour = fx.layout({ templateId, accentColor: "#c0392b" });
    expect(colouredPixels(await drawPrescription(fx.prescription(), colour))).toBeGreaterThan(100);
    expect(colouredPixels(await drawPrescription(fx.prescription(), { ...colour, grayscale: true }))).toBe(0);
  });

  it("takes the clinic's logo as its emblem, except on a grayscale sheet", async () => {
    const withLogo = { ...fx.clinic, logo: { bytes: fx.logoPNG, format: "PNG" as const } };
    const draw = (grayscale: boolean) =>
      renderPDF({ kind: "prescription", prescription: fx.prescription(), layout: fx.layout({ templateId: "emblem", grayscale }), clinic: withLogo }, kFonts);
    expect(pdfImages(await draw(false))).toBe(1);
    expect(pdfImages(await draw(true))).toBe(0);
  });

  it("stays on A5 whatever the station's paper", async () => {
    const info = pdfInfo(await drawPrescription());
    expect(info.widthPt).toBeCloseTo(419.53, 0);
    expect(info.heightPt).toBeCloseTo(595.28, 0);
  });

  it("draws a barcode that reads back as the number, only when the layout shows it", async () => {
    expect(barcodesOnPage(await drawPrescription())).toEqual(["CODE-128:1820260000042"]);
    const fields = structuredClone(fx.layout().fields);
    fields.barcode = { x: 100, y: 12, visible: false };
    expect(barcodesOnPage(await drawPrescription(fx.prescription(), fx.layout({ fields })))).toEqual([]);
  });

  it("holds an Arabic patient name, read back in its own order", async () => {
    const p = fx.prescription({ patientFirstName: "محمد", patientLastName: "بن علي" });
    const text = pdfText(await drawPrescription(p, fx.layout({ templateId: "banded" })));
    expect(text).toContain("بن علي محمد");
    expect(text).toContain("Patient :");
  });

  it("prints the doctor's Arabic name and specialty in the bilingual design only", async () => {
    const practitionerArabic = { name: "د. سميرة والي", specialty: "طب عام" };
    const draw = (templateId: string) =>
      renderPDF({ kind: "prescription", prescription: fx.prescription(), layout: fx.layout({ templateId }), clinic: fx.clinic, practitionerArabic }, kFonts);
    const bilingual = pdfText(await draw("banded"));
    expect(bilingual).toContain("سميرة والي");
    expect(bilingual).toContain("طب عام");
    expect(pdfText(await draw("classic"))).not.toContain("سميرة");
  });

  it("repeats the whole prescription for each copy", async () => {
    const bytes = await drawPrescription(fx.prescription(), fx.layout(), 3);
    expect(pdfInfo(bytes).pages).toBe(3);
    expect(pdfText(bytes).match(/Amoxicilline \(Clamoxyl\)/g)).toHaveLength(3);
  });
});

describe("documents", () => {
  const draw = (over: Partial<Parameters<typeof fx.document>[0]> = {}, printing = kPrinting, settings = kSettings) =>
    renderPDF({ kind: "document", document: fx.document(over), settings, clinic: fx.clinic, printing }, kFonts);

  it.each([
    ["A4", 595.28, 841.89],
    ["A5", 419.53, 595.28],
    ["Letter", 595.28, 841.89],
  ])("takes the station's paper size %s", async (paperSize, w, h) => {
    const info = pdfInfo(await draw({}, { ...kPrinting, paperSize }));
    expect(info.widthPt).toBeCloseTo(w, 0);
    expect(info.heightPt).toBeCloseTo(h, 0);
  });

  it("prints the body as text, markup and ampersands included", async () => {
    const text = pdfText(await draw({ body: "Taux <b>élevé</b> & stable\n<img src=x onerror=alert(1)>", patientName: "Léa & <i>Co</i>" }));
    expect(text).toContain("Taux <b>élevé</b> & stable");
    expect(text).toContain("<img src=x onerror=alert(1)>");
    expect(text).toContain("Léa & <i>Co</i>");
  });

  it("shows the clinic header and the signature area only when the station asks", async () => {
    const full = pdfText(await draw());
    expect(full).toContain("Cabinet médical Les Oliviers");
    expect(full).toContain("Signature et cachet");
    const bare = pdfText(await draw({}, { ...kPrinting, includeClinicHeader: false, includeSignatureArea: false }));
    expect(bare).not.toContain("Cabinet médical Les Oliviers");
    expect(bare).not.toContain("Signature et cachet");
    expect(bare).toContain("Certificat médical");
  });

  it("follows its print settings for the barcode and the watermark", async () => {
    expect(barcodesOnPage(await draw())).toEqual(["CODE-128:2820260000007"]);
    const plain = await draw({}, kPrinting, { ...kSettings, showBarcode: false, watermark: { visible: false, text: "DUPLICATA" } });
    expect(barcodesOnPage(plain)).toEqual([]);
    expect(pdfText(plain, "raw")).not.toContain("DUPLICATA");
    const marked = await draw({}, kPrinting, { ...kSettings, watermark: { visible: true, text: "DUPLICATA" } });
    expect(pdfText(marked, "raw")).toContain("DUPLICATA");
  });

  it("leaves one place to sign: the starter's closing line goes when the signature area is drawn", async () => {
    const body = "Certificat de repos.\n\nKarim Haddad\nSignature et cachet : ____________________";
    const signed = pdfText(await draw({ body, practitionerName: "Karim Haddad" }));
    expect(signed.match(/Signature et cachet/g)).toHaveLength(1);
    expect(signed).not.toContain("____");
    const unsigned = pdfText(await draw({ body, practitionerName: "Karim Haddad" }, { ...kPrinting, includeSignatureArea: false }));
    expect(unsigned).toContain("Signature et cachet : ____");
  });

  it("holds an Arabic patient name and an Arabic body", async () => {
    const text = pdfText(await draw({ patientName: "فاطمة الزهراء بوعلام", body: "شهادة طبية للمريضة" }));
    expect(text).toContain("فاطمة الزهراء بوعلام");
    expect(text).toContain("شهادة طبية للمريضة");
  });

  it("runs a long body onto further pages", async () => {
    const body = Array.from({ length: 120 }, (_, i) => `Ligne ${i + 1} du compte rendu.`).join("\n");
    const bytes = await draw({ body });
    expect(pdfInfo(bytes).pages).toBeGreaterThan(1);
    expect(pdfText(bytes)).toContain("Ligne 120 du compte rendu.");
  });
});

describe("laboratory requests", () => {
  const draw = (request = fx.labRequest(), settings = kSettings) =>
    renderPDF({ kind: "labRequest", request, settings, clinic: fx.clinic, printing: kPrinting }, kFonts);

  it("lists each analysis under its panel's label, with the urgent mark", async () => {
    const text = pdfText(await draw());
    const order = ["URGENT", "Bilan glucidique / Diabete", "Glycémie à jeun", "HbA1c", "Hematologie", "FNS (NFS)", "analyse", "Échographie"];
    let from = 0;
    for (const s of order) {
      const at = text.indexOf(s, from);
      expect(at, s).toBeGreaterThanOrEqual(0);
      from = at + s.length;
    }
    expect(text).toContain("Renseignements cliniques : Fatigue persistante");
  });

  it("has no urgent mark on a routine request and survives a request without items", async () => {
    const text = pdfText(await draw(fx.labRequest({ urgent: false, items: null })));
    expect(text).not.toContain("URGENT");
    expect(text).toContain("3820260000011");
  });

  it("draws the barcode of its number and the watermark only when visible", async () => {
    expect(barcodesOnPage(await draw())).toEqual(["CODE-128:3820260000011"]);
    expect(pdfText(await draw(), "raw")).not.toContain("URGENCES");
    expect(pdfText(await draw(fx.labRequest(), { ...kSettings, watermark: { visible: true, text: "URGENCES" } }), "raw")).toContain("URGENCES");
  });
});

describe("voided records", () => {
  it.each([
    ["prescription", () => drawPrescription(fx.prescription({ isVoided: true, voidedAt: "2026-12-16T08:00:00.000Z", voidReason: "Erreur de posologie" }))],
    ["document", () => renderPDF({ kind: "document", document: fx.document({ voidedAt: "2026-12-16T08:00:00.000Z", voidReason: "Erreur de posologie" }), settings: kSettings, clinic: fx.clinic, printing: kPrinting }, kFonts)],
    ["laboratory request", () => renderPDF({ kind: "labRequest", request: fx.labRequest({ voidedAt: "2026-12-16T08:00:00.000Z", voidReason: "Erreur de posologie" }), settings: kSettings, clinic: fx.clinic, printing: kPrinting }, kFonts)],
  ])("a voided %s says so, with its reason", async (_, draw) => {
    const text = pdfText(await draw());
    expect(text).toMatch(/ANNULÉE? : Erreur de posologie/);
  });

  it("a valid one carries no such mark", async () => {
    expect(pdfText(await drawPrescription(), "raw")).not.toContain("ANNUL");
  });
});

describe("payment receipts", () => {
  it("holds the number, the patient, the lines, the shares, the steps and the total", async () => {
    const bytes = await renderPDF({ kind: "receipt", payment: fx.payment(), steps: fx.steps, clinic: fx.clinic, printing: kPrinting }, kFonts);
    const text = pdfText(bytes, "layout");
    for (const expected of [
      "9820260000031",
      "Élodie Benali",
      "Consultation 2 500,00 DA",
      "ECG 2 000,00 DA",
      "Remise (Fidélité) -500,00 DA",
      "Part assureur 2 400,00 DA",
      "Part patient 1 600,00 DA",
      "Total 4 000,00 DA",
      "15/12/2026 Espèces 1 000,00 DA",
      "15/12/2026 Carte 600,00 DA",
      "Montant réglé 1 600,00 DA",
    ]) {
      expect(text).toContain(expected);
    }
  });

  // Printed from an English or an Arabic screen, the receipt speaks the reader's language;
  // the Arabic one starts at the right and puts its amounts at the left.
  it.each([
    ["en", ["Payment receipt", "Subtotal", "Insurer's share", "Cash", "Amount paid", "2,500.00 DA"], ["Reçu", "Espèces"]],
    ["ar", ["وصل الدفع", "المجموع الفرعي", "حصة المريض", "نقدًا", "المبلغ المدفوع", "2 500,00 DA"], ["Reçu", "Espèces", "Montant"]],
  ])("in %s", async (language, present, absent) => {
    const bytes = await renderPDF(
      { kind: "receipt", payment: fx.payment(), steps: fx.steps, clinic: fx.clinic, printing: kPrinting, language },
      kFonts,
    );
    const text = pdfText(bytes);
    for (const expected of present) expect(text).toContain(expected);
    for (const french of absent) expect(text).not.toContain(french);
  });
});
