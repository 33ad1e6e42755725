import { describe, expect, it } from "vitest";
import { canWriteConventions, checkConvention, conventionBody, emptyConventionForm, type ConventionForm } from "./conventions";

const form = (over: Partial<ConventionForm>): ConventionForm => ({ ...emptyConventionForm(), name: "CNAS", ...over });

describe("the convention form", () => {
  it.each([
    ["a blank name", { name: " " }, { field: "name", message: "Name is required" }],
    ["a coverage value of -1", { coverageValue: -1 }, { field: "coverageValue", message: "Coverage value can't be negative" }],
    ["a coverage value of 0", { coverageValue: 0 }, null],
    ["80 %", { coverageValue: 80 }, null],
    ["a payer type off the list", { payerType: "assurance" }, { field: "payerType", message: "Choose a payer type from the list" }],
    ["a coverage mode off the list", { coverageMode: "half" }, { field: "coverageMode", message: "Choose a coverage mode from the list" }],
  ])("%s", (_, over, expected) => {
    expect(checkConvention(form(over))).toEqual(expected);
  });

  it("sends cleared texts so an edit can empty them, and no coverage value when none is given", () => {
    expect(conventionBody(form({ uuid: "c1", payerReference: "  ", notes: "", coverageValue: "" }))).toEqual({
      uuid: "c1",
      name: "CNAS",
      payerType: "cnas",
      payerReference: "",
      coverageMode: "percentage",
      isActive: true,
      notes: "",
    });
  });

  it.each([
    ["admin", true],
    ["manager", false],
    ["doctor", false],
    ["assistant", false],
    [undefined, false],
  ])("the %s writes conventions: %s", (role, expected) => {
    expect(canWriteConventions(role)).toBe(expected);
  });
});
