import { describe, expect, it } from "vitest";
import { itemTexts } from "./prescription";
import * as fx from "./testFixtures";

describe("the visit's weight and height on the French sheet", () => {
  // [stored weight, stored height, printed weight, printed height]
  const cases: [string | undefined, string | undefined, string, string][] = [
    ["72", "178", "Poids : 72 kg", "Taille : 178 cm"],
    ["68.5", "175.25", "Poids : 68,5 kg", "Taille : 175,25 cm"],
    // A text stored in another form (an import, an older station) is printed as it stands.
    ["68,5", "1 m 75", "Poids : 68,5 kg", "Taille : 1 m 75 cm"],
    ["  ", undefined, "", ""],
  ];
  it.each(cases)("%j and %j print as %j and %j", (weight, height, printedWeight, printedHeight) => {
    const texts = itemTexts(fx.prescription({ weight, height }));
    expect(texts.patientWeight).toBe(printedWeight);
    expect(texts.patientHeight).toBe(printedHeight);
  });
});
