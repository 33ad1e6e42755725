// Records to PDF bytes. Each call draws into a document of its own, so nothing of one
// record can reach the next one's file; `copies` repeats the whole record, each copy
// starting on a new page.
import { loadFonts, type FontReader } from "./fonts";
import { drawPrescription, type PrescriptionInput } from "./prescription";
import { paperSizeOf, Sheet } from "./sheet";
import { drawDocument, drawLabRequest, drawReceipt, type DocumentInput, type LabRequestInput, type ReceiptInput } from "./sheets";

export type PrintInput =
  | ({ kind: "prescription" } & PrescriptionInput)
  | ({ kind: "document" } & DocumentInput)
  | ({ kind: "labRequest" } & LabRequestInput)
  | ({ kind: "receipt" } & ReceiptInput);

export function copiesOf(value: number | undefined): number {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) ? Math.min(5, Math.max(1, n)) : 1;
}

export async function renderPDF(input: PrintInput, fonts: FontReader, copies = 1): Promise<Uint8Array> {
  const set = await loadFonts(fonts);
  const grayscale = input.kind === "prescription" ? !!input.layout.grayscale : false;
  // Prescriptions are always A5; the other sheets follow the station.
  const paper = input.kind === "prescription" ? "A5" : paperSizeOf(input.printing.paperSize);
  const sheet = new Sheet(set, { paper, grayscale });
  const count = copiesOf(copies);
  for (let i = 0; i < count; i++) {
    if (i > 0) sheet.newPage();
    switch (input.kind) {
      case "prescription":
        drawPrescription(sheet, input);
        break;
      case "document":
        drawDocument(sheet, input);
        break;
      case "labRequest":
        drawLabRequest(sheet, input);
        break;
      case "receipt":
        drawReceipt(sheet, input);
        break;
    }
  }
  return sheet.bytes();
}

export function base64Of(bytes: Uint8Array): string {
  let text = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) text += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(text);
}
