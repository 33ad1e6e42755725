import { describe, expect, it } from "vitest";
import type { ApiAnswer } from "../../api/client";
import {
  checkLine,
  checkRequests,
  checkUncheckedLines,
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
  unrecognisedName,
} from "./model";
import { ageOn, printFacts } from "./printFacts";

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
    [
      "a drug the checks do not know: reviewed, though no check failed",
      { "drugs/check-allergy": { status: 200, data: [], unrecognised: ["ZZZ"] } as ApiAnswer<unknown> },
      "ZZZ",
      "review",
      [],
    ],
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

  it("names each drug the checks do not know once, by its line", async () => {
    const fake = fakePoster({
      "drugs/check-allergy": { status: 200, data: [], unrecognised: ["ZZZ"] } as ApiAnswer<unknown>,
      "drugs/check-interactions": { status: 200, data: null, unrecognised: ["ZZZ", "d-9"] } as ApiAnswer<unknown>,
    });
    const outcome = await checkLine(fake.api, "p1", { dci: "ZZZ" }, [{ dci: "", drugUuid: "d-9" }]);
    expect(outcome.unrecognised).toEqual(["ZZZ", "d-9"]);
    const lines = [line({ dci: "ZZZ", brand: "ZED" }), line({ dci: "", drugUuid: "d-9", brand: "NINE" })];
    expect(outcome.unrecognised.map((n) => unrecognisedName(n, lines))).toEqual(["ZZZ (ZED)", "NINE"]);
  });

  it("sends no interaction check for the first line", async () => {
    const fake = fakePoster({});
    await checkLine(fake.api, "p1", { dci: "warfarine" }, []);
    expect(fake.calls).toEqual(["drugs/check-allergy"]);
  });
});

describe("the lines a save checks first", () => {
  it("checks only the lines that skipped the checks, each against the lines before it", async () => {
    const bodies: { path: string; body: Record<string, unknown> }[] = [];
    const allergy = { allergyUuid: "a1", allergen: "Pénicilline", severity: "severe", interactionClass: "" };
    const api = {
      async Post<T>(path: string, body: unknown): Promise<ApiAnswer<T>> {
        bodies.push({ path, body: body as Record<string, unknown> });
        const dci = (body as { dci?: string }).dci;
        if (path === "drugs/check-allergy" && dci === "amoxicilline") return { status: 200, data: [allergy] } as ApiAnswer<T>;
        return { status: 200, data: path === "drugs/check-allergy" ? [] : null } as ApiAnswer<T>;
      },
    };
    const copied = [line({ dci: "paracétamol" }), line({ dci: "amoxicilline" })];
    const byHand = line({ dci: "ibuprofène" });
    const found = await checkUncheckedLines(api, "p1", [...copied, byHand], (l) => l === byHand);
    expect(found.map((f) => f.line.dci)).toEqual(["amoxicilline"]);
    expect(found[0].outcome.allergies).toEqual([allergy]);
    // The hand-added line was checked when it was added; the second copied line against the first.
    expect(bodies.map((b) => `${b.path}:${(b.body.dci as string) ?? (b.body.candidate as { dci: string }).dci}`)).toEqual([
      "drugs/check-allergy:paracétamol",
      "drugs/check-allergy:amoxicilline",
      "drugs/check-interactions:amoxicilline",
    ]);
    expect((bodies[2].body.otherDrugs as unknown[]).length).toBe(1);
  });
});

describe("what the printed prescription shows", () => {
  it.each<[string, string | undefined, string, number | undefined]>([
    ["the day before the birthday", "1990-06-15", "2026-06-14", 35],
    ["on the birthday", "1990-06-15", "2026-06-15", 36],
    ["no birth day", undefined, "2026-06-15", undefined],
    ["a birth day ahead", "2030-01-01", "2026-06-15", undefined],
  ])("the age %s", (_name, birth, today, want) => {
    expect(ageOn(birth, new Date(`${today}T12:00:00`))).toBe(want);
  });

  it("takes the visit's weight and height, the clinic's wilaya and the local day", () => {
    const facts = printFacts({ dateOfBirth: "2000-01-01" }, { weight: "72.5", height: 180 }, { wilaya: 16 }, new Date("2026-12-16T09:00:00"));
    expect(facts).toEqual({ prescribedAt: "2026-12-16", patientAge: 26, weight: "72.5", height: "180", place: "Alger" });
    expect(printFacts(null, null, null, new Date("2026-12-16T09:00:00"))).toEqual({ prescribedAt: "2026-12-16" });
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
