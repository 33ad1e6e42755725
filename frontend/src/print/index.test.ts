/// <reference types="node" />
import { describe, expect, it } from "vitest";
import type { ApiAnswer } from "../api/client";
import type { GeneratedPDFAnswer } from "../bridge/types";
import { outcomeText, printPrintout, savePrintout, type PrintDeps, type PrintKind } from "./index";
import { kDefaultStationPrinting } from "./records";
import * as fx from "./testFixtures";
import { pdfImages, pdfInfo, pdfText } from "./testPdfTools";


const kUuid = "0190a0b0-0000-7000-8000-000000000001";
const kPractitioner = "0190a0b0-0000-7000-8000-000000000004";

// A station whose server answers `routes` (path -> answer; anything else is 404) and whose
// two PDF methods record what they are handed.
function station(routes: Record<string, ApiAnswer>, opts: { copies?: number; answer?: GeneratedPDFAnswer } = {}) {
  const asked: string[] = [];
  const handed: { method: string; base64: string; name: string }[] = [];
  const answer = opts.answer ?? { success: true, message: "Document saved", data: "/home/u/Downloads/x.pdf" };
  const deps: PrintDeps = {
    api: {
      Get: async <T>(path: string) => {
        asked.push(path);
        return (routes[path] ?? { status: 404, error: "not found" }) as ApiAnswer<T>;
      },
    },
    SaveGeneratedPDF: async (base64, name) => {
      handed.push({ method: "SaveGeneratedPDF", base64, name });
      return answer;
    },
    OpenGeneratedPDFForPrinting: async (base64, name) => {
      handed.push({ method: "OpenGeneratedPDFForPrinting", base64, name });
      return { ...answer, message: "Opened for printing" };
    },
    printing: () => ({ ...kDefaultStationPrinting, copies: opts.copies ?? 1 }),
    fonts: fx.systemFonts,
    uploadImage: async (uuid) => (uuid === fx.kLogoUpload ? { bytes: fx.logoPNG, format: "PNG" } : null),
  };
  const pdf = (i = 0) => new Uint8Array(Buffer.from(handed[i].base64, "base64"));
  return { deps, asked, handed, pdf };
}

const ok = (data: unknown): ApiAnswer => ({ status: 200, data });

describe("save and print", () => {
  it.each<[PrintKind, string, Record<string, ApiAnswer>, string, string]>([
    [
      "prescription",
      "prescriptions",
      { [`prescription-templates/${kPractitioner}`]: ok(fx.layout({ templateId: "emblem" })) },
      "ordonnance-1820260000042.pdf",
      "Amoxicilline",
    ],
    ["document", "documents", {}, "document-2820260000007.pdf", "Certificat médical"],
    ["labRequest", "lab-requests", {}, "analyses-3820260000011.pdf", "Hematologie"],
    ["receipt", "payments", { [`payments/${kUuid}/transactions`]: ok(fx.steps) }, "recu-9820260000031.pdf", "Espèces"],
  ])("saves a %s read from its /pdf route", async (kind, route, extra, name, expected) => {
    const record = { prescription: fx.prescription(), document: fx.document(), labRequest: fx.labRequest(), receipt: fx.payment() }[kind];
    const s = station({ [`${route}/${kUuid}/pdf`]: ok(record), "business/details": ok(fx.clinic), ...extra });
    const outcome = await savePrintout(kind, kUuid, s.deps);
    expect(outcome).toEqual({ ok: true, message: "Document saved", path: "/home/u/Downloads/x.pdf" });
    expect(s.asked[0]).toBe(`${route}/${kUuid}/pdf`);
    expect(s.handed.map((h) => [h.method, h.name])).toEqual([["SaveGeneratedPDF", name]]);
    const text = pdfText(s.pdf());
    expect(text).toContain(expected);
    expect(text).toContain("Cabinet médical Les Oliviers");
  });

  it("prints the receipt in the interface language it is given", async () => {
    const s = station({ [`payments/${kUuid}/pdf`]: ok(fx.payment()), [`payments/${kUuid}/transactions`]: ok(fx.steps) });
    await savePrintout("receipt", kUuid, { ...s.deps, language: () => "ar" });
    expect(pdfText(s.pdf())).toContain("وصل الدفع");
  });

  it("draws the default layout and settings when the practitioner has none to read", async () => {
    const s = station({ [`prescriptions/${kUuid}/pdf`]: ok(fx.prescription()) });
    expect((await savePrintout("prescription", kUuid, s.deps)).ok).toBe(true);
    expect(s.asked).toContain(`prescription-templates/${kPractitioner}`);
    expect(pdfText(s.pdf())).toContain("ORDONNANCE");
  });

  it.each([
    ["a logo it can read", fx.kLogoUpload, 1],
    ["a logo it cannot read", "0190a0b0-0000-7000-8000-00000000dead", 0],
    ["no logo", undefined, 0],
  ])("heads the sheet with the clinic's logo: %s", async (_, uploadUuid, images) => {
    const s = station({ [`documents/${kUuid}/pdf`]: ok(fx.document()), "business/details": ok({ ...fx.clinic, uploadUuid }) });
    expect((await savePrintout("document", kUuid, s.deps)).ok).toBe(true);
    expect(pdfImages(s.pdf())).toBe(images);
    expect(pdfText(s.pdf())).toContain("Cabinet médical Les Oliviers");
  });

  it.each([
    ["the practitioner's signature", { signatureUuid: fx.kLogoUpload }, true, 1],
    ["no signature of the practitioner", {}, true, 0],
    ["no signature area on this station", { signatureUuid: fx.kLogoUpload }, false, 0],
  ])("signs a laboratory request with %s", async (_, practitioner, includeSignatureArea, images) => {
    const s = station({ [`lab-requests/${kUuid}/pdf`]: ok(fx.labRequest()), [`practitioners/${kPractitioner}`]: ok(practitioner) });
    s.deps.printing = () => ({ ...kDefaultStationPrinting, includeSignatureArea });
    expect((await savePrintout("labRequest", kUuid, s.deps)).ok).toBe(true);
    expect(pdfImages(s.pdf())).toBe(images);
  });

  it("opens the station's number of copies for printing, and saves one", async () => {
    const routes = { [`documents/${kUuid}/pdf`]: ok(fx.document()) };
    const printing = station(routes, { copies: 3 });
    const outcome = await printPrintout("document", kUuid, printing.deps);
    expect(outcome).toMatchObject({ ok: true, message: "Opened for printing" });
    expect(printing.handed[0].method).toBe("OpenGeneratedPDFForPrinting");
    expect(pdfInfo(printing.pdf()).pages).toBe(3);
    const saving = station(routes, { copies: 3 });
    await savePrintout("document", kUuid, saving.deps);
    expect(pdfInfo(saving.pdf()).pages).toBe(1);
  });

  it("shows the route's refusal and hands nothing over", async () => {
    const s = station({ [`documents/${kUuid}/pdf`]: { status: 400, error: "UUID must be a valid UUID" } });
    expect(await savePrintout("document", kUuid, s.deps)).toEqual({ ok: false, message: "UUID must be a valid UUID" });
    expect(s.handed).toEqual([]);
  });

  it("shows the method's message when the program refuses the file", async () => {
    const s = station(
      { [`documents/${kUuid}/pdf`]: ok(fx.document()) },
      { answer: { success: false, message: "Failed to write the PDF file", data: "", error: "disk full" } },
    );
    expect(await savePrintout("document", kUuid, s.deps)).toEqual({ ok: false, message: "Failed to write the PDF file" });
  });

  it("names the file after the number's own characters only", async () => {
    const s = station({ [`documents/${kUuid}/pdf`]: ok(fx.document({ documentNumber: "../../etc/28 2026" })) });
    await savePrintout("document", kUuid, s.deps);
    expect(s.handed[0].name).toBe("document-etc282026.pdf");
  });

  it("takes the uuid into the path as one segment", async () => {
    const s = station({});
    await savePrintout("labRequest", "a/../b?x=1", s.deps);
    expect(s.asked).toEqual(["lab-requests/a%2F..%2Fb%3Fx%3D1/pdf"]);
  });
});

describe("what a hand-over says", () => {
  const t = (key: string, values?: Record<string, string>) => key.replace("{{path}}", values?.path ?? "");
  it.each([
    ["a saved file, where it went", { ok: true as const, message: "Document saved", path: "/home/u/Documents/ordonnance.pdf" }, true, "Saved to \u2066/home/u/Documents/ordonnance.pdf\u2069"],
    ["a print, the program's words", { ok: true as const, message: "Sent to the printer", path: "/tmp/x.pdf" }, false, "Sent to the printer"],
    ["a failure, its reason", { ok: false as const, message: "" }, true, "The PDF could not be handed over"],
  ])("%s", (_name, outcome, saved, text) => {
    expect(outcomeText(outcome, saved, t)).toBe(text);
  });
});
