import { describe, expect, it } from "vitest";
import { doseText, doseUnitFor, fullPosologyText, isNarcotic, posologyText, type PosologyLine } from "./posology";

const none = { morning: false, noon: false, evening: false, bedtime: false, asNeeded: false, mealTiming: "none" };
const line = (over: Partial<PosologyLine>): PosologyLine => ({ dose: "1 cp", ...none, ...over });

describe("posology text", () => {
  it.each([
    ["as needed without a label", line({ asNeeded: true, asNeededLabel: "  " }), "1 cp -> 1 fois / jour -> si besoin"],
    ["as needed with its label", line({ asNeeded: true, asNeededLabel: " si douleur ", morning: true }), "1 cp -> 1 fois / jour -> si douleur"],
    ["no intake time", line({}), "1 cp -> 1 fois / jour"],
    ["one time", line({ bedtime: true }), "1 cp -> 1 fois / jour -> au coucher"],
    ["two times", line({ morning: true, evening: true, mealTiming: "before" }), "1 cp -> 2 fois / jour -> matin et soir -> avant repas"],
    ["three times", line({ morning: true, noon: true, evening: true, mealTiming: "after" }), "1 cp -> 3 fois / jour -> matin, midi et soir -> apres repas"],
    ["four times", line({ morning: true, noon: true, evening: true, bedtime: true }), "1 cp -> 4 fois / jour -> matin, midi, soir et au coucher"],
    ["no dose", line({ dose: " ", morning: true }), "1 fois / jour -> matin"],
  ])("%s", (_, l, expected) => {
    expect(posologyText(l)).toBe(expected);
  });

  it.each([
    ["10 jours", " -> Durée : 10 jours"],
    ["1 jour", " -> Durée : 1 jour"],
    ["7", " -> Durée : 7 jours"],
    ["1 mois", " -> Durée : 1 mois"],
    ["2 semaines", " -> Durée : 2 semaines"],
    ["0 jours", ""],
    ["à vie", ""],
    ["", ""],
  ])("the full line with the duration %j", (duration, tail) => {
    const l = line({ morning: true, noon: true, evening: true, mealTiming: "after", duration });
    expect(fullPosologyText(l)).toBe(`1 cp -> 3 fois / jour -> matin, midi et soir -> apres repas${tail}`);
  });
});

describe("dose units", () => {
  it.each([
    ["Comprimé pelliculé", "COMPRIME", "1", "1 cp"],
    ["gélule", "GELULE", "2", "2 gél"],
    ["Solution injectable", "INJECT", "1", "1 amp"],
    ["Suspension pour inhalation", "INHAL before SUSPENSION", "1/2", "1/2 bouffee"],
    ["Suspension pour inhalation", "plural", "2", "2 bouffees"],
    ["Ovule", "OVULE", "1/2", "1/2 ovule"],
    ["Ovule", "plural", "3", "3 ovules"],
    ["Patch transdermique", "PATCH", "1", "1 patch"],
    ["Patch transdermique", "plural", "2", "2 patchs"],
    ["Collyre", "COLLYRE", "2", "2 gtte"],
    ["Sirop", "SIROP", "1", "1 càc"],
    ["Crème", "accents folded", "1", "1 appl"],
    ["Gel", "GEL", "1", "1 appl"],
    ["", "no form", "2", "2 unites"],
    [undefined, "no form at all", "1", "1 unite"],
  ])("%s (%s), %s", (form, _, amount, expected) => {
    expect(doseText(amount, form)).toBe(expected);
  });

  it("takes the first pattern in table order", () => {
    // "POUDRE POUR SOLUTION INJECTABLE" names both a sachet and an injection.
    expect(doseUnitFor("Poudre pour solution injectable").singular).toBe("amp");
  });
});

describe("narcotic mark", () => {
  it.each([
    ["narcotic", true],
    ["Narcotic", false],
    ["I", false],
    [undefined, false],
  ])("%s", (drugList, expected) => {
    expect(isNarcotic({ drugList })).toBe(expected);
  });
});
