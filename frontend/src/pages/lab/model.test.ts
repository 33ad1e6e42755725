import { describe, expect, it } from "vitest";
import type { Service } from "../services/model";
import { analysesOffered, byCategory, dayAfter, isPending, requestBody, resultBody, resultsQuery, type Analysis, type RequestItem } from "./model";

const kPatient = "0190a1b2-0000-7000-8000-000000000001";
const service = (uuid: string, name: string, labPanel?: string, category = "analyse"): Service => ({ uuid, name, category, isActive: true, metadata: labPanel ? { labPanel } : null });
const item = (name: string, serviceUuid?: string): RequestItem => ({ id: 1, uuid: `i-${name}`, labRequestUuid: "r1", name, category: "hematologie", serviceUuid });

const kNfs = service("s-nfs", "FNS (hémogramme)", "hematologie");
const kGly = service("s-gly", "Glycémie à jeun", "bilan_glucidique");
const kCrp = service("s-crp", "CRP", "inflammation");
const kUree = service("s-uree", "Urée sanguine");

describe("checks of a request before any call", () => {
  const good: Analysis = { serviceUuid: "s-nfs", name: "FNS", category: "hematologie" };
  it.each([
    ["no analysis", { patientUuid: kPatient }, [], "Pick at least one analysis"],
    ["no patient", {}, [good], "The patient is required"],
    ["a blank patient, before the analyses", { patientUuid: " " }, [], "The patient is required"],
    ["an analysis with an empty category", { patientUuid: kPatient }, [good, { ...good, serviceUuid: "x", category: "" }], "Every analysis needs a category"],
    ["an analysis with a blank name", { patientUuid: kPatient }, [{ ...good, name: "  " }], "Every analysis needs a name"],
  ])("%s is refused", (_name, ctx, items, error) => {
    expect(requestBody(ctx, { clinicalInfo: "", urgent: false, items })).toEqual({ ok: false, error });
  });

  it("sends the visit, the urgency and each line's service, name and category", () => {
    const checked = requestBody(
      { patientUuid: kPatient, appointmentUuid: "a1", consultationUuid: "", practitionerUuid: "p1" },
      { clinicalInfo: "  Fièvre prolongée ", urgent: true, items: [good] },
    );
    expect(checked).toEqual({
      ok: true,
      body: { patientUuid: kPatient, urgent: true, appointmentUuid: "a1", practitionerUuid: "p1", clinicalInfo: "Fièvre prolongée", items: [{ serviceUuid: "s-nfs", name: "FNS", category: "hematologie" }] },
    });
  });
});

describe("analyses offered for a visit", () => {
  it.each([
    ["nothing requested yet: every analysis", [], ["s-nfs", "s-gly", "s-crp", "s-uree"]],
    ["one requested by its service", [item("FNS (hémogramme)", "s-nfs")], ["s-gly", "s-crp", "s-uree"]],
    ["a line without service, matched by name whatever the case", [item("  crp")], ["s-nfs", "s-gly", "s-uree"]],
    ["a line of another service under the same name", [item("Glycémie à jeun", "s-other")], ["s-nfs", "s-crp", "s-uree"]],
  ])("%s", (_name, requested, offered) => {
    expect(analysesOffered([kNfs, kGly, kCrp, kUree], requested).map((a) => a.serviceUuid)).toEqual(offered);
  });

  it("files an analysis under its panel, else under the service's category, and skips other services", () => {
    const offered = analysesOffered([kNfs, kUree, service("s-visit", "Consultation", undefined, "visite")], []);
    expect(offered).toEqual([
      { serviceUuid: "s-nfs", name: "FNS (hémogramme)", category: "hematologie" },
      { serviceUuid: "s-uree", name: "Urée sanguine", category: "analyse" },
    ]);
  });

  it("groups by panel label, lines by name", () => {
    const groups = byCategory(analysesOffered([kGly, kNfs, service("s-vs", "Vitesse de sédimentation", "hematologie")], []));
    expect(groups.map((g) => [g.label, g.items.map((i) => i.name)])).toEqual([
      ["Bilan glucidique / Diabete", ["Glycémie à jeun"]],
      ["Hematologie", ["FNS (hémogramme)", "Vitesse de sédimentation"]],
    ]);
  });
});

describe("a line's result", () => {
  it.each([
    ["text only", "Hb 13,2 g/dL", null, { resultText: "Hb 13,2 g/dL" }],
    ["a file keeps the text typed beside it", "voir fichier", "u1", { resultText: "voir fichier", resultUploadUuid: "u1" }],
    ["a file only", "   ", "u1", { resultUploadUuid: "u1" }],
    ["nothing clears the result", "", null, {}],
  ])("%s", (_name, text, upload, body) => {
    expect(resultBody(text, upload)).toEqual(body);
  });

  it.each([
    [{}, true],
    [{ resultText: "" }, false],
    [{ resultUploadUuid: "u1" }, false],
  ])("%j pending: %s", (line, pending) => {
    expect(isPending(line)).toBe(pending);
  });
});

describe("the results query", () => {
  it("takes the whole last day, bounds the page size and leaves out empty filters", () => {
    expect(resultsQuery({ search: " ", pendingOnly: true, from: "2026-12-01", to: "2026-12-31", page: 0, perPage: 0 })).toEqual({ page: 1, perPage: 50, pendingOnly: true, from: "2026-12-01", to: "2027-01-01" });
    expect(resultsQuery({ search: "Bénard", pendingOnly: false, from: "", to: "", page: 2, perPage: 500 })).toEqual({ page: 2, perPage: 200, search: "Bénard" });
  });

  it.each([
    ["2026-02-28", "2026-03-01"],
    ["2028-02-28", "2028-02-29"],
    ["not a day", "not a day"],
  ])("the day after %s is %s", (day, next) => {
    expect(dayAfter(day)).toBe(next);
  });
});
