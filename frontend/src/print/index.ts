// The pages' two ways to a printed record: save it as a PDF file, or open it for printing.
// Each reads the record from its /pdf route (which writes the "print" entry of the audit
// trail), the layout or print settings that go with it and the clinic's details, draws the
// PDF here and hands its bytes to the program.
import { api, type RequestClient } from "../api/client";
import * as bridge from "../bridge";
import type { GeneratedPDFAnswer } from "../bridge/types";
import { imageCache } from "../images/cache";
import { i18n } from "../i18n";
import { stationStore } from "../state/station";
import { servedFonts, type FontReader } from "./fonts";
import {
  defaultLayout,
  defaultSheetSettings,
  imageFormatOf,
  kDefaultStationPrinting,
  type Clinic,
  type IssuedDocument,
  type LabRequest,
  type Payment,
  type PaymentTransaction,
  type Prescription,
  type PrescriptionLayout,
  type PrintImage,
  type SheetPrintSettings,
  type StationPrinting,
} from "./records";
import type { PrintInput } from "./render";

export type PrintKind = "prescription" | "document" | "labRequest" | "receipt";

export interface PrintDeps {
  api: Pick<RequestClient, "Get">;
  SaveGeneratedPDF(base64: string, defaultName: string): Promise<GeneratedPDFAnswer>;
  OpenGeneratedPDFForPrinting(base64: string, name: string): Promise<GeneratedPDFAnswer>;
  printing(): StationPrinting;
  fonts: FontReader;
  // The picture of an upload (the clinic's logo), or null when it cannot be had.
  uploadImage(uploadUuid: string): Promise<PrintImage | null>;
  // The interface language, which the printouts whose layout is not fixed are printed in.
  language?: () => string;
}

export type PrintOutcome = { ok: true; message: string; path: string } | { ok: false; message: string };

// What a hand-over says: a saved file says where it went, with its folder ("Saved to
// {{path}}"); else the program's own words.
export function outcomeText(outcome: PrintOutcome, saved: boolean, t: (key: string, values?: Record<string, string>) => string): string {
  if (saved && outcome.ok && outcome.path) return t("Saved to {{path}}", { path: `\u2066${outcome.path}\u2069` });
  return t(outcome.message || (outcome.ok ? "Document saved" : "The PDF could not be handed over"));
}

// An upload's file through the station's image cache: its own encrypted copy, else the
// server's.
async function cachedUploadImage(uploadUuid: string): Promise<PrintImage | null> {
  const upload = await api.Get<{ filename?: string }>(`uploads/uuid/${encodeURIComponent(uploadUuid)}`);
  const filename = upload.status === 200 ? upload.data?.filename : undefined;
  if (!filename) return null;
  const url = await imageCache().imageURL(filename);
  if (!url) return null;
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const format = imageFormatOf(bytes);
  return format ? { bytes, format } : null;
}

function windowDeps(): PrintDeps {
  return {
    api,
    SaveGeneratedPDF: bridge.SaveGeneratedPDF,
    OpenGeneratedPDFForPrinting: bridge.OpenGeneratedPDFForPrinting,
    printing: () => ({ ...kDefaultStationPrinting, ...(stationStore.get().station?.settings?.printing ?? {}) }),
    fonts: servedFonts,
    uploadImage: cachedUploadImage,
    language: () => i18n.language,
  };
}

type Loaded = { ok: true; input: PrintInput; name: string } | { ok: false; message: string };

const kRoutes: Record<PrintKind, string> = {
  prescription: "prescriptions",
  document: "documents",
  labRequest: "lab-requests",
  receipt: "payments",
};

// A file name made of a fixed word and the record's number, whatever the number holds.
function fileName(word: string, number: string): string {
  const safe = number.replace(/[^0-9A-Za-z-]/g, "");
  return `${word}-${safe || "document"}.pdf`;
}

async function optional<T>(deps: PrintDeps, path: string): Promise<T | null> {
  const answer = await deps.api.Get<T>(path);
  return answer.status === 200 && answer.data ? answer.data : null;
}

interface PractitionerRecord {
  signatureUuid?: string;
  fullNameArabic?: string;
  specialtyArabic?: string;
}

async function practitionerOf(deps: PrintDeps, practitionerUuid: string): Promise<PractitionerRecord | null> {
  if (!practitionerUuid) return null;
  return optional<PractitionerRecord>(deps, `practitioners/${encodeURIComponent(practitionerUuid)}`);
}

// The practitioner's signature picture, when the practitioner has one that can be read.
async function signatureOf(deps: PrintDeps, practitionerUuid: string, known?: PractitionerRecord | null): Promise<PrintImage | null> {
  const practitioner = known === undefined ? await practitionerOf(deps, practitionerUuid) : known;
  if (!practitioner?.signatureUuid) return null;
  return deps.uploadImage(practitioner.signatureUuid).catch(() => null);
}

async function load(kind: PrintKind, uuid: string, deps: PrintDeps): Promise<Loaded> {
  const answer = await deps.api.Get<unknown>(`${kRoutes[kind]}/${encodeURIComponent(uuid)}/pdf`);
  if (answer.status !== 200 || !answer.data) {
    return { ok: false, message: answer.error || answer.message || "The record could not be read" };
  }
  const clinic = await optional<Clinic>(deps, "business/details");
  if (clinic?.uploadUuid) clinic.logo = await deps.uploadImage(clinic.uploadUuid).catch(() => null);
  const printing = deps.printing();
  switch (kind) {
    case "prescription": {
      const prescription = answer.data as Prescription;
      const practitioner = encodeURIComponent(prescription.practitionerUuid);
      const layout =
        (await optional<PrescriptionLayout>(deps, `prescription-templates/${practitioner}`)) ??
        defaultLayout(prescription.practitionerUuid);
      const signing = layout.fields?.signatureArea?.visible === true;
      const bilingual = layout.templateId === "banded" && (layout.mode !== "overlay" || !layout.referenceImageUuid?.trim());
      const record = signing || bilingual ? await practitionerOf(deps, prescription.practitionerUuid) : null;
      const signature = signing ? await signatureOf(deps, prescription.practitionerUuid, record) : null;
      const practitionerArabic = bilingual && record ? { name: record.fullNameArabic, specialty: record.specialtyArabic } : null;
      return {
        ok: true,
        input: { kind, prescription, layout, clinic, signature, practitionerArabic },
        name: fileName("ordonnance", prescription.ordonnanceNumber),
      };
    }
    case "document": {
      const document = answer.data as IssuedDocument;
      const settings =
        (await optional<SheetPrintSettings>(
          deps,
          `document-templates/print-settings/${encodeURIComponent(document.practitionerUuid)}`,
        )) ?? defaultSheetSettings(document.practitionerUuid);
      const signature = printing.includeSignatureArea ? await signatureOf(deps, document.practitionerUuid) : null;
      return {
        ok: true,
        input: { kind, document, settings, clinic, printing, signature },
        name: fileName("document", document.documentNumber),
      };
    }
    case "labRequest": {
      const request = answer.data as LabRequest;
      const settings =
        (await optional<SheetPrintSettings>(
          deps,
          `lab-requests/print-settings/${encodeURIComponent(request.practitionerUuid)}`,
        )) ?? defaultSheetSettings(request.practitionerUuid);
      const signature = printing.includeSignatureArea ? await signatureOf(deps, request.practitionerUuid) : null;
      return {
        ok: true,
        input: { kind, request, settings, clinic, printing, signature },
        name: fileName("analyses", request.requestNumber),
      };
    }
    case "receipt": {
      const payment = answer.data as Payment;
      const steps = (await optional<PaymentTransaction[]>(deps, `payments/${encodeURIComponent(uuid)}/transactions`)) ?? [];
      return {
        ok: true,
        input: { kind, payment, steps: Array.isArray(steps) ? steps : [], clinic, printing, language: deps.language?.() },
        name: fileName("recu", payment.paymentNumber),
      };
    }
  }
}

async function produce(
  kind: PrintKind,
  uuid: string,
  deps: PrintDeps,
  copies: number,
  hand: (base64: string, name: string) => Promise<GeneratedPDFAnswer>,
): Promise<PrintOutcome> {
  try {
    const loaded = await load(kind, uuid, deps);
    if (!loaded.ok) return loaded;
    const { renderPDF, base64Of } = await import("./render");
    const bytes = await renderPDF(loaded.input, deps.fonts, copies);
    const answer = await hand(base64Of(bytes), loaded.name);
    if (!answer?.success) return { ok: false, message: answer?.message || answer?.error || "The PDF could not be handed over" };
    return { ok: true, message: answer.message, path: answer.data ?? "" };
  } catch (e) {
    return { ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}

export function savePrintout(kind: PrintKind, uuid: string, deps: PrintDeps = windowDeps()): Promise<PrintOutcome> {
  return produce(kind, uuid, deps, 1, deps.SaveGeneratedPDF);
}

// The file opened for printing holds the station's number of copies.
export function printPrintout(kind: PrintKind, uuid: string, deps: PrintDeps = windowDeps()): Promise<PrintOutcome> {
  return produce(kind, uuid, deps, deps.printing().copies, deps.OpenGeneratedPDFForPrinting);
}
