import { describe, expect, it } from "vitest";
import type { ApiAnswer } from "../../api/client";
import {
  checkLine,
  checkRequests,
  createBody,
  decide,
  drugName,
  lineFromDrug,
  lineRefusal,
  listQuery,
  newLine,
  prescriptionRefusal,
  replaceSummary,
  type Draft,
  type DraftLine,
  type Prescription,
  type PrescriptionSummary,
} from "./model";

const line = (patch: Partial<DraftLine> = {}): DraftLine => ({ ...newLine(), dci: "paracétamol", dose: "1 cp", ...patch });
const draft = (patch: Partial<Draft> = {}): Draft => ({
  consultationUuid: "c1",
  patientUuid: "p1",
  diagnosis: "",
  notes: "",
  overallDuration: "",
  items: [line()],
  ...patch,
});

describe("a new line", () => {
  it("starts with quantity 1, no intake time, no meal timing, seven days and no renewal", () => {
    expect(newLine()).toMatchObject({
      quantity: 1,
      morning: false,
      noon: false,
      evening: false,
      bedtime: false,
      asNeeded: false,
      mealTiming: "none",
      duration: "7 jours",
      renewals: 0,
      doNotSubstitute: false,
    });
  });

  it("taken from the catalogue keeps the drug's fields and the new-line defaults", () => {
    const l = lineFromDrug({ uuid: "d1", brand: "DOLIPRANE", dci: "PARACETAMOL", form: "COMPRIME", dosage: "500MG", list: "II", status: "active" });
    expect(l).toMatchObject({ drugUuid: "d1", dci: "PARACETAMOL", brand: "DOLIPRANE", form: "COMPRIME", strength: "500MG", drugList: "II", duration: "7 jours", quantity: 1 });
  });
});

describe("adding a line is refused", () => {
  it.each([
    ["no DCI", { dci: "  " }, "Enter the molecule (DCI) — an Algerian prescription must name it"],
    ["no DCI before no dose", { dci: "", dose: "" }, "Enter the molecule (DCI) — an Algerian prescription must name it"],
    ["no dose", { dose: " " }, "Enter the dose to take at each intake"],
    ["no duration", { duration: "" }, "Enter how long the treatment lasts"],
    ["a quantity of 0", { quantity: 0 }, "The quantity must be a whole number of at least 1"],
    ["a fractional quantity", { quantity: 1.5 }, "The quantity must be a whole number of at least 1"],
    ["an emptied quantity", { quantity: Number.NaN }, "The quantity must be a whole number of at least 1"],
    ["negative renewals", { renewals: -1 }, "Renewals must be a whole number of at least 0"],
    ["a complete line", {}, null],
    ["a complete line with 0 renewals and quantity 3", { quantity: 3, renewals: 0 }, null],
  ])("%s", (_name, patch, expected) => {
    expect(lineRefusal(line(patch as Partial<DraftLine>))).toBe(expected);
  });
});

describe("saving a prescription is refused before any call", () => {
  it.each([
    ["without consultation", draft({ consultationUuid: " " }), "The consultation is required"],
    ["without patient", draft({ patientUuid: "" }), "The patient is required"],
    ["without lines", draft({ items: [] }), "Add at least one drug"],
    ["a second line without DCI", draft({ items: [line(), line({ dci: "" })] }), "The molecule (DCI) is required"],
    ["a line without dose", draft({ items: [line({ dose: "" })] }), "The dose is required"],
    ["a line without duration", draft({ items: [line({ duration: " " })] }), "The duration is required"],
    ["a line with quantity 0", draft({ items: [line({ quantity: 0 })] }), "The quantity must be a whole number of at least 1"],
    ["a line with renewals -2", draft({ items: [line({ renewals: -2 })] }), "Renewals must be a whole number of at least 0"],
    ["nothing missing", draft(), null],
  ])("%s", (_name, d, expected) => {
    expect(prescriptionRefusal(d)).toBe(expected);
  });

  it("sends the duplicated-from prescription and leaves blank texts out", () => {
    const body = createBody(draft({ duplicatedFromUuid: "old", diagnosis: "  ", notes: " Repos " }));
    expect(body.duplicatedFromUuid).toBe("old");
    expect(body).not.toHaveProperty("diagnosis");
    expect(body.notes).toBe("Repos");
  });

  it("drops an as-needed label the line is not taken as needed with", () => {
    const body = createBody(draft({ items: [line({ asNeeded: false, asNeededLabel: "si douleur" }), line({ asNeeded: true, asNeededLabel: " si douleur " })] }));
    const items = body.items as DraftLine[];
    expect(items[0].asNeededLabel).toBeUndefined();
    expect(items[1].asNeededLabel).toBe("si douleur");
  });
});

describe("the drug the review names", () => {
  it.each([
    [{ dci: "ibuprofène", brand: "ADVIL" }, "ibuprofène (ADVIL)"],
    [{ dci: "warfarine", brand: undefined }, "warfarine"],
    [{ dci: "warfarine", brand: "  " }, "warfarine"],
  ])("%o reads %s", (l, expected) => {
    expect(drugName(l)).toBe(expected);
  });
});

describe("when the checks are sent", () => {
  const other = { drugUuid: "d9", dci: "" };
  it.each([
    ["a catalogue drug only", { drugUuid: "d1", dci: "" }, [other], { patientUuid: "p1", drugUuid: "d1" }, { key: "candidate", drugUuid: "d1" }],
    ["a typed DCI only", { dci: " warfarine " }, [other], { patientUuid: "p1", dci: "warfarine" }, { key: "candidate", dci: "warfarine" }],
    ["neither, the DCI blank", { drugUuid: "", dci: "   " }, [other], null, null],
    ["no other line", { drugUuid: "d1", dci: "X" }, [], { patientUuid: "p1", drugUuid: "d1", dci: "X" }, null],
  ])("%s", (_name, candidate, others, allergy, interactionCandidate) => {
    const r = checkRequests("p1", candidate, others);
    expect(r.allergy).toEqual(allergy);
    if (interactionCandidate === null) expect(r.interactions).toBeNull();
    else expect(r.interactions).toEqual({ candidate: interactionCandidate, otherDrugs: [{ key: "line-0", drugUuid: "d9" }] });
  });

  it("leaves out of the other drugs a line that names no drug", () => {
    const r = checkRequests("p1", { dci: "a" }, [{ dci: " " }, { dci: "b" }]);
    expect(r.interactions?.otherDrugs).toEqual([{ key: "line-1", dci: "b" }]);
  });
});

type Reply = ApiAnswer<unknown> | "throw";
function fakePoster(replies: Record<string, Reply>) {
  const calls: string[] = [];
  return {
    calls,
    api: {
      async Post<T>(path: string): Promise<ApiAnswer<T>> {
        calls.push(path);
        const reply = replies[path];
        if (reply === "throw") throw new Error("relay gone");
        return (reply ?? { status: 200, data: [] }) as ApiAnswer<T>;
      },
    },
  };
}

describe("the decision after the checks", () => {
  const allergy = { allergyUuid: "a1", allergen: "anti-inflammatoires non stéroïdiens", severity: "severe", interactionClass: "ANTI-INFLAMMATOIRES NON STÉROÏDIENS" };
  const warning = { otherKey: "line-0", severity: "Association déconseillée", description: "risque hémorragique" };
  const others = [{ dci: "warfarine" }];
  it.each<[string, Record<string, Reply>, DraftLine["dci"], "add" | "review", string[]]>([
    ["no warning: added", {}, "ibuprofène", "add", []],
    ["an allergy conflict: reviewed", { "drugs/check-allergy": { status: 200, data: [allergy] } }, "ibuprofène", "review", []],
    ["an interaction: reviewed", { "drugs/check-interactions": { status: 200, data: [warning] } }, "ibuprofène", "review", []],
    ["no interaction answers null data: added", { "drugs/check-interactions": { status: 200, data: null } }, "ibuprofène", "add", []],
    [
      "the interaction check refused: reviewed, saying which failed",
      { "drugs/check-interactions": { status: 400, error: "interaction data is not loaded" } },
      "ibuprofène",
      "review",
      ["The interaction check failed"],
    ],
    ["the allergy request failed: reviewed", { "drugs/check-allergy": "throw" }, "ibuprofène", "review", ["The allergy check failed"]],
    ["nothing to check: added without a call", {}, " ", "add", []],
  ])("%s", async (_name, replies, dci, decision, failed) => {
    const fake = fakePoster(replies);
    const outcome = await checkLine(fake.api, "p1", { dci }, others);
    expect(decide(outcome)).toBe(decision);
    expect(outcome.failed).toEqual(failed);
    if (!dci.trim()) expect(fake.calls).toEqual([]);
  });

  it("keeps the server's reason of a failed check for the dialog", async () => {
    const fake = fakePoster({ "drugs/check-interactions": { status: 400, error: "interaction data is not loaded" } });
    const outcome = await checkLine(fake.api, "p1", { dci: "x" }, others);
    expect(outcome.errors).toEqual(["interaction data is not loaded"]);
  });

  it("sends no interaction check for the first line", async () => {
    const fake = fakePoster({});
    await checkLine(fake.api, "p1", { dci: "warfarine" }, []);
    expect(fake.calls).toEqual(["drugs/check-allergy"]);
  });
});

describe("the prescription lists", () => {
  it.each([
    [undefined, 50],
    [0, 1],
    [20, 20],
    [500, 200],
  ])("perPage %s is sent as %s", (perPage, sent) => {
    expect(listQuery({ perPage }).perPage).toBe(sent);
  });

  it("hide voided ones unless asked, and start on page 1", () => {
    expect(listQuery({})).toMatchObject({ includeVoided: "false", page: 1, search: "", from: "", to: "" });
    expect(listQuery({ includeVoided: true }).includeVoided).toBe("true");
  });

  const stored = (patch: Partial<Prescription>): Prescription =>
    ({
      id: 1,
      uuid: "r1",
      consultationUuid: "c1",
      patientUuid: "p1",
      practitionerUuid: "d1",
      ordonnanceNumber: "ORD-1",
      prescribedAt: "2026-12-16",
      isVoided: false,
      createdAt: "",
      patientFirstName: "Hélène",
      items: [{ uuid: "i1", ...line() }, { uuid: "i2", ...line() }],
      ...patch,
    }) as Prescription;
  const row = (uuid: string, itemCount: number): PrescriptionSummary =>
    ({ uuid, itemCount, isVoided: false, ordonnanceNumber: uuid }) as PrescriptionSummary;

  it("a saved prescription goes first with its number of lines", () => {
    const rows = replaceSummary([row("r0", 1)], stored({}));
    expect(rows.map((r) => [r.uuid, r.itemCount])).toEqual([
      ["r1", 2],
      ["r0", 1],
    ]);
  });

  it("a voided one replaces its entry, or leaves a list without voided ones", () => {
    const voided = stored({ isVoided: true, voidReason: "erreur" });
    expect(replaceSummary([row("r1", 2)], voided)[0]).toMatchObject({ isVoided: true, voidReason: "erreur" });
    expect(replaceSummary([row("r1", 2), row("r2", 1)], voided, false).map((r) => r.uuid)).toEqual(["r2"]);
  });
});
