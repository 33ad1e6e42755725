import { describe, expect, it } from "vitest";
import { kLabPanels, labPanelLabel } from "./labPanels";
import { copiesOf } from "./render";
import { isRightToLeft, paperSizeOf, rightToLeftRuns, scriptRuns } from "./sheet";
import { doctorName } from "./prescription";
import { amountText, groupByCategory, withoutSigningLines } from "./sheets";

describe("script runs", () => {
  it.each([
    ["Benali Élodie", [["Benali Élodie", false]]],
    ["محمد بن علي", [["محمد بن علي", true]]],
    ["محمد 12 علي", [["محمد 12 علي", true]]],
    ["Patient : محمد", [["Patient : ", false], ["محمد", true]]],
    ["علي (Ali)", [["علي", true], [" (Ali)", false]]],
    ["", []],
  ])("%j", (text, runs) => {
    expect(scriptRuns(text).map((r) => [r.text, r.arabic])).toEqual(runs);
  });

  it.each([
    ["تاريخ 15/12/2026.", [".", "15/12/2026", " ", "تاريخ"]],
    ["علي (Ali), ", [" ,", "(Ali)", " ", "علي"]],
    ["محمد بن علي", ["محمد بن علي"]],
  ])("%j lays its runs out right to left", (text, visual) => {
    expect(rightToLeftRuns(scriptRuns(text)).map((r) => r.text)).toEqual(visual);
  });

  it.each([
    ["محمد Ben", true],
    ["12 محمد", true],
    ["Ben محمد", false],
    ["12 34", false],
  ])("%j reads right to left: %s", (text, rtl) => {
    expect(isRightToLeft(text)).toBe(rtl);
  });
});

describe("sheet values", () => {
  it.each([
    ["Samira Ouali", "Docteur", "Docteur Samira Ouali"],
    ["Dr Samira Ouali", "Docteur", "Dr Samira Ouali"],
    ["Dr. Samira", "Dr", "Dr. Samira"],
    ["docteur Benali", "Pr", "docteur Benali"],
    ["Pr Haddad", "", "Pr Haddad"],
    ["Drissi Karim", "", "Dr Drissi Karim"],
    ["", "Docteur", ""],
  ])("the doctor %j titled %j prints as %j", (practitionerName, practitionerTitle, text) => {
    expect(doctorName({ practitionerName, practitionerTitle })).toBe(text);
  });

  const kClosing = "Fait à Tlemcen, le 16/12/2026.";
  it.each([
    ["the starter's closing", `${kClosing}\n\nDr Samira Ouali\nSignature et cachet : ____________________`, "Samira Ouali", kClosing],
    ["the name as the record holds it", `${kClosing}\n\nSamira Ouali\nSignature et cachet :\n`, "Dr Samira Ouali", kClosing],
    ["a different name above the line", `${kClosing}\nPour le Dr X\nSignature et cachet : ___`, "Samira Ouali", `${kClosing}\nPour le Dr X`],
    ["a body with no signing line", `${kClosing}\n\nSamira Ouali`, "Samira Ouali", `${kClosing}\n\nSamira Ouali`],
    ["a signing line mid-body", `Signature et cachet : ___\n${kClosing}`, "Samira Ouali", `Signature et cachet : ___\n${kClosing}`],
  ])("one place to sign: %s", (_, body, practitioner, printed) => {
    expect(withoutSigningLines(body, practitioner)).toBe(printed);
  });

  it.each([
    [0, "0,00 DA"],
    [4000, "4 000,00 DA"],
    [1234567.5, "1 234 567,50 DA"],
    [-500, "-500,00 DA"],
    [0.005, "0,01 DA"],
  ])("amount %d", (value, text) => {
    expect(amountText(value)).toBe(text);
  });

  it.each([
    [undefined, 1],
    [0, 1],
    [3, 3],
    [9, 5],
    [2.7, 2],
    [Number.NaN, 1],
  ])("copies %s", (value, n) => {
    expect(copiesOf(value)).toBe(n);
  });

  it("takes A5 only when asked, else A4", () => {
    expect(["A5", "A4", "a5", "", undefined].map(paperSizeOf)).toEqual(["A5", "A4", "A4", "A4", "A4"]);
  });
});

describe("laboratory panels", () => {
  it("has the 29 panels, each code once", () => {
    expect(kLabPanels).toHaveLength(29);
    expect(new Set(kLabPanels.map((p) => p.code)).size).toBe(29);
  });

  it("labels a panel code and keeps any other category as it is", () => {
    expect(labPanelLabel("hemostase")).toBe("Hemostase / Coagulation");
    expect(labPanelLabel("analyse")).toBe("analyse");
    expect(labPanelLabel("Hematologie")).toBe("Hematologie");
  });

  it("groups items by category in the order the server lists them", () => {
    const it = (name: string, category: string) => ({ id: 0, uuid: name, labRequestUuid: "r", name, category });
    const groups = groupByCategory([it("a", "hematologie"), it("b", "hematologie"), it("c", "divers")]);
    expect(groups.map((g) => [g.label, g.items.map((i) => i.name)])).toEqual([
      ["Hematologie", ["a", "b"]],
      ["Divers", ["c"]],
    ]);
  });
});
