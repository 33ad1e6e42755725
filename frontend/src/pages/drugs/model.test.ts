import { describe, expect, it } from "vitest";
import { drugBody, drugFormOf, drugFormRefusal, drugQuery, emptyDrugFilter } from "./model";

describe("the drug list filter", () => {
  it("sends empty texts, false flags, page 1 and 50 a page by default", () => {
    expect(drugQuery(emptyDrugFilter())).toEqual({
      search: "",
      status: "",
      list: "",
      code: "",
      retailOnly: "false",
      manualOnly: "false",
      activeOnly: "false",
      page: 1,
      perPage: 50,
    });
  });

  it.each([
    [0, 1],
    [250, 200],
    [Number.NaN, 50],
  ])("perPage %s is sent as %s", (perPage, sent) => {
    expect(drugQuery({ ...emptyDrugFilter(), perPage }).perPage).toBe(sent);
  });
});

describe("a drug entered by hand", () => {
  it.each([
    ["", "A drug name is required"],
    ["   ", "A drug name is required"],
    ["WARFARINE", null],
  ])("named %j is refused with %s", (brand, expected) => {
    expect(drugFormRefusal({ ...drugFormOf(null), brand })).toBe(expected);
  });

  it("new: starts active and retail, and leaves blank fields out", () => {
    const body = drugBody({ ...drugFormOf(null), brand: " WARFARINE ", dci: "warfarine", list: "I" });
    expect(body).toEqual({ brand: "WARFARINE", dci: "warfarine", list: "I", status: "active", hospital: false, retail: true });
  });

  it("edited: an emptied field is sent empty, so the stored value is cleared", () => {
    const stored = { uuid: "d1", brand: "X", dci: "x", form: "COMPRIME", kind: "generic", hospital: true, retail: false, status: "withdrawn", isManual: true };
    const body = drugBody({ ...drugFormOf(stored), form: "", kind: "" });
    expect(body).toMatchObject({ uuid: "d1", form: "", kind: "", status: "withdrawn", hospital: true, retail: false });
  });
});
