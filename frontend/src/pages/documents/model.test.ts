import { describe, expect, it } from "vitest";
import { documentListQuery, emptyFillIns, fillInsAskedBy, firstTemplate, issueBody, previewBody, withTemplate, type DocumentDraft, type DocumentTemplate } from "./model";

const kPatient = "0190a1b2-0000-7000-8000-000000000001";
const kTemplate: DocumentTemplate = { uuid: "0190a1b2-0000-7000-8000-0000000000aa", docType: "certificate_rest", name: "Certificat de repos", body: "Repos du [REST_START_DATE] au [REST_END_DATE], soit [REST_DAYS] jour(s).", isDefault: true };

function draft(patch: Partial<DocumentDraft> = {}): DocumentDraft {
  return { ...withTemplate({ docType: "certificate_rest", template: null, title: "", body: "", issuedAt: "2026-12-16", values: emptyFillIns() }, kTemplate), ...patch };
}

describe("checks before any call", () => {
  it.each([
    ["a blank preview body", "preview", { patientUuid: kPatient }, { body: "  \n " }, "Body is required"],
    ["a preview without patient", "preview", {}, {}, "The patient is required"],
    ["a preview with a blank patient", "preview", { patientUuid: "  " }, {}, "The patient is required"],
    ["an issue without patient", "issue", {}, {}, "The patient is required"],
  ] as const)("%s is refused", (_name, kind, ctx, patch, error) => {
    const checked = (kind === "preview" ? previewBody : issueBody)(ctx, draft(patch));
    expect(checked).toEqual({ ok: false, error });
  });

  it("an issue with a blank body and no template still goes to the server, which decides", () => {
    const checked = issueBody({ patientUuid: kPatient }, draft({ template: null, body: "" }));
    expect(checked.ok).toBe(true);
  });
});

describe("the issue record", () => {
  it("leaves an unchanged template body to the server, so the document names its template", () => {
    const checked = issueBody({ patientUuid: kPatient, consultationUuid: "c1" }, draft({ values: { ...emptyFillIns(), restStartDate: "2026-12-16", restEndDate: "2026-12-18" } }));
    expect(checked).toEqual({
      ok: true,
      body: {
        patientUuid: kPatient,
        consultationUuid: "c1",
        docType: "certificate_rest",
        templateUuid: kTemplate.uuid,
        title: "Certificat de repos",
        issuedAt: "2026-12-16",
        restStartDate: "2026-12-16",
        restEndDate: "2026-12-18",
      },
    });
  });

  it("sends a changed body as typed, markup and outer spaces included", () => {
    const body = "  <b>Gras</b> & [PATIENT_LAST_NAME]\n";
    const checked = issueBody({ patientUuid: kPatient }, draft({ body, title: "  Note  " }));
    expect(checked.ok && checked.body.body).toBe(body);
    expect(checked.ok && checked.body.title).toBe("Note");
  });
});

describe("the preview record", () => {
  it("carries the body, the patient, the practitioner and only the values typed", () => {
    const checked = previewBody({ patientUuid: kPatient, practitionerUuid: "p1", consultationUuid: "c1" }, draft({ values: { ...emptyFillIns(), restEndDate: "2026-12-20" } }));
    expect(checked).toEqual({ ok: true, body: { body: kTemplate.body, patientUuid: kPatient, practitionerUuid: "p1", restEndDate: "2026-12-20" } });
  });
});

describe("fill-in values a body asks for", () => {
  it.each([
    ["no placeholder", "Texte libre [note]", []],
    ["the rest day count alone asks for both dates", "soit [REST_DAYS] jours", ["restStartDate", "restEndDate"]],
    ["a referral", "À [REFERRAL_TO] pour [REFERRAL_REASON], [DIAGNOSIS]", ["diagnosis", "referralTo", "referralReason"]],
    ["a placeholder twice asks once", "[CUSTOM_2] [CUSTOM_2] [MOTIF]", ["motif", "custom2"]],
  ])("%s", (_name, body, asked) => {
    expect(fillInsAskedBy(body)).toEqual(asked);
  });
});

describe("templates of a type", () => {
  const a = { ...kTemplate, uuid: "a", isDefault: false, name: "A" };
  const b = { ...kTemplate, uuid: "b", isDefault: true, name: "B" };
  it.each([
    ["none", [], null],
    ["the default, wherever it is", [a, b], "b"],
    ["the first when none is the default", [a, { ...b, isDefault: false }], "a"],
  ] as const)("starts from %s", (_name, rows, uuid) => {
    expect(firstTemplate([...rows])?.uuid ?? null).toBe(uuid);
  });
});

describe("the list query", () => {
  it("leaves out empty filters, trims the search and bounds the page size", () => {
    expect(documentListQuery({ search: "  Bénard ", from: "", to: "2026-12-16", includeVoided: false, page: 0, perPage: 500 })).toEqual({ page: 1, perPage: 200, search: "Bénard", to: "2026-12-16" });
    expect(documentListQuery({ search: "", from: "2026-12-01", to: "", includeVoided: true, page: 3, perPage: 50, patientUuid: kPatient })).toEqual({ page: 3, perPage: 50, from: "2026-12-01", includeVoided: true, patientUuid: kPatient });
  });
});
