import { describe, expect, it } from "vitest";
import {
  checkDesign,
  checkTemplate,
  defaultDesign,
  designOf,
  emptyTemplate,
  kFieldLabels,
  layoutOf,
  moveField,
  settingsOf,
  settingsRequest,
  templateRequest,
  type Design,
  type TemplateDraft,
} from "./model";

const kPractitioner = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// The items of a printed prescription as the clinic starts with them: label, x and y in
// millimetres on A5, shown or not.
const kFieldTable: [string, string, number, number, boolean][] = [
  ["cabinetName", "Cabinet name", 10, 12, true],
  ["doctorName", "Doctor name", 10, 19, true],
  ["specialty", "Specialty", 10, 25, true],
  ["ordreNumber", "Ordre number", 110, 30, false],
  ["address", "Address", 10, 40, true],
  ["phone", "Phone", 10, 45, true],
  ["email", "Email", 10, 50, true],
  ["date", "Date", 10, 30, true],
  ["patientLastName", "Patient last name", 10, 65, true],
  ["patientFirstName", "Patient first name", 60, 65, true],
  ["patientAge", "Patient age", 110, 65, true],
  ["patientWeight", "Patient weight", 10, 72, true],
  ["patientHeight", "Patient height", 60, 72, true],
  ["diagnosis", "Diagnosis", 10, 80, true],
  ["medicationList", "Medication list", 10, 95, true],
  ["notes", "Notes", 10, 175, true],
  ["signatureArea", "Signature area", 90, 188, false],
  ["barcode", "Barcode", 100, 12, true],
  ["ordonnanceNumber", "Prescription number", 100, 24, false],
];

describe("a new design", () => {
  it("holds every item of the field table, in its order, with its label and place", () => {
    const d = defaultDesign(kPractitioner);
    expect(Object.keys(d.fields)).toEqual(kFieldTable.map(([key]) => key));
    expect(Object.keys(kFieldLabels)).toEqual(kFieldTable.map(([key]) => key));
    for (const [key, label, x, y, visible] of kFieldTable) {
      expect(d.fields[key as keyof Design["fields"]], key).toEqual({ x, y, visible });
      expect(kFieldLabels[key as keyof typeof kFieldLabels], key).toBe(label);
    }
  });

  it("is a full letterhead in the classic style, in colour, without watermark or photo", () => {
    const d = defaultDesign(kPractitioner);
    expect(d).toMatchObject({ practitionerUuid: kPractitioner, mode: "letterhead", templateId: "classic", grayscale: false, accentColor: "", referenceImageUuid: "" });
    expect(d.watermark).toEqual({ visible: false, text: "" });
    // Saved as is, it is the layout a practitioner without one is answered.
    expect(layoutOf(d)).toEqual({
      practitionerUuid: kPractitioner,
      mode: "letterhead",
      templateId: "classic",
      fields: d.fields,
      grayscale: false,
      watermark: { visible: false },
    });
  });

  it("does not share its positions with the next new design", () => {
    const first = defaultDesign(kPractitioner);
    first.fields.barcode.x = 5;
    expect(defaultDesign(kPractitioner).fields.barcode.x).toBe(100);
  });
});

describe("a stored design", () => {
  it("keeps what it stores and shows the items it lacks hidden at the corner, as they print", () => {
    const d = designOf(
      {
        practitionerUuid: kPractitioner,
        mode: "overlay",
        templateId: "banded",
        fields: { patientLastName: { x: 30, y: 70, visible: true } },
        accentColor: "#aa0000",
        grayscale: true,
        watermark: { visible: true, text: "COPIE" },
        referenceImageUuid: "0190a1b2-0000-7000-8000-000000000001",
        referenceImage: { uuid: "0190a1b2-0000-7000-8000-000000000001", filename: "pad.png" },
      },
      kPractitioner,
    );
    expect(d.fields.patientLastName).toEqual({ x: 30, y: 70, visible: true });
    expect(d.fields.barcode).toEqual({ x: 0, y: 0, visible: false });
    expect(d).toMatchObject({ mode: "overlay", templateId: "banded", accentColor: "#aa0000", grayscale: true, referenceImageFilename: "pad.png" });
    expect(layoutOf(d)).toMatchObject({ accentColor: "#aa0000", watermark: { visible: true, text: "COPIE" }, referenceImageUuid: "0190a1b2-0000-7000-8000-000000000001" });
    expect(layoutOf(d)).not.toHaveProperty("referenceImage");
  });
});

describe("checks before a design is sent", () => {
  const base = () => defaultDesign(kPractitioner);
  const cases: [string, (d: Design) => Design, Record<string, string>][] = [
    ["the defaults", (d) => d, {}],
    ["no practitioner", (d) => ({ ...d, practitionerUuid: "" }), { practitionerUuid: "The practitioner is required" }],
    ["a practitioner of blanks", (d) => ({ ...d, practitionerUuid: "  " }), { practitionerUuid: "The practitioner is required" }],
    ["a practitioner that is no UUID", (d) => ({ ...d, practitionerUuid: "dr-1" }), { practitionerUuid: "Practitioner UUID must be a valid UUID" }],
    ["a mode with a capital", (d) => ({ ...d, mode: "Overlay" }), { mode: "Mode must be either letterhead or overlay" }],
    ["an unknown style", (d) => ({ ...d, templateId: "fancy" }), { templateId: "Template must be classic, banded, minimal, emblem, or bulleted" }],
    ["five digits of colour", (d) => ({ ...d, accentColor: "#17677" }), { accentColor: "Accent color must be a hex code like #176773" }],
    ["six digits without #", (d) => ({ ...d, accentColor: "176773" }), { accentColor: "Accent color must be a hex code like #176773" }],
    ["a colour in capitals", (d) => ({ ...d, accentColor: "#A0B1C2" }), {}],
    ["an item off the sheet", (d) => ({ ...d, fields: { ...d.fields, notes: { x: 10, y: 211, visible: true } } }), { notes: "The position must lie on the sheet" }],
    ["an item at the far corner", (d) => ({ ...d, fields: { ...d.fields, notes: { x: 148, y: 210, visible: true } } }), {}],
  ];
  it.each(cases)("%s", (_name, change, expected) => {
    expect(checkDesign(change(base()))).toEqual(expected);
  });
});

describe("dragging an item", () => {
  it.each([
    ["inside the sheet, to the half millimetre", 33.26, 70.74, 33.5, 70.5],
    ["past the left and top edges", -4, -1, 0, 0],
    ["past the right and bottom edges", 160, 230, 148, 210],
  ])("%s", (_name, x, y, ex, ey) => {
    const moved = moveField(defaultDesign(kPractitioner), "patientLastName", x, y);
    expect(moved.fields.patientLastName).toEqual({ x: ex, y: ey, visible: true });
    expect(moved.fields.patientFirstName).toEqual({ x: 60, y: 65, visible: true });
  });
});

describe("checks before a template is sent", () => {
  const filled: TemplateDraft = { ...emptyTemplate(), name: "Certificat", body: "Je certifie [DATE]." };
  it.each<[string, Partial<TemplateDraft>, Record<string, string>]>([
    ["a complete template", {}, {}],
    ["no name", { name: "" }, { name: "Name is required" }],
    ["a name of blanks", { name: "   " }, { name: "Name is required" }],
    ["no body", { body: "" }, { body: "Body is required" }],
    ["neither", { name: "", body: "\n" }, { name: "Name is required", body: "Body is required" }],
    ["a type out of the list", { docType: "Custom" }, { docType: "Unrecognized document type" }],
  ])("%s", (_name, patch, expected) => {
    expect(checkTemplate({ ...filled, ...patch })).toEqual(expected);
  });

  it("sends a new shared template without uuid or practitioner", () => {
    expect(templateRequest(filled)).toEqual({ docType: "certificate_general", name: "Certificat", body: "Je certifie [DATE].", isDefault: false });
    expect(templateRequest({ ...filled, uuid: "u1", practitionerUuid: kPractitioner, isDefault: true })).toMatchObject({ uuid: "u1", practitionerUuid: kPractitioner, isDefault: true });
  });
});

describe("print settings", () => {
  it("read without a stored record as the barcode shown and no watermark", () => {
    expect(settingsOf(null, kPractitioner)).toEqual({ practitionerUuid: kPractitioner, showBarcode: true, watermark: { visible: false, text: "" } });
    expect(settingsOf({ practitionerUuid: "", showBarcode: false, watermark: { visible: true, text: "X" } }, kPractitioner)).toEqual({
      practitionerUuid: kPractitioner,
      showBarcode: false,
      watermark: { visible: true, text: "X" },
    });
  });

  it("send no watermark text when it is empty", () => {
    expect(settingsRequest({ practitionerUuid: kPractitioner, showBarcode: true, watermark: { visible: true, text: "" } })).toEqual({
      practitionerUuid: kPractitioner,
      showBarcode: true,
      watermark: { visible: true },
    });
  });
});
