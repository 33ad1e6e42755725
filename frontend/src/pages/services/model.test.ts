import { describe, expect, it } from "vitest";
import {
  catalogMarks,
  checkImportPrices,
  checkService,
  clampPerPage,
  emptyServiceForm,
  importBody,
  labPanelOptions,
  serviceBody,
  serviceListQuery,
  kDefaultServiceFilter,
  specialtyIdsOf,
  type CatalogEntry,
  type ServiceForm,
} from "./model";

const form = (over: Partial<ServiceForm>): ServiceForm => ({ ...emptyServiceForm(), name: "Consultation", ...over });

describe("the service form", () => {
  it.each([
    ["a blank name", { name: "   " }, { field: "name", message: "A service name is required" }],
    ["a price of -1", { price: -1 }, { field: "price", message: "The price can't be negative" }],
    ["a price of 0", { price: 0 }, null],
    ["no price", { price: "" as const }, null],
    ["a category off the list", { category: "chirurgie" }, { field: "category", message: "Choose a category from the list" }],
    ["an analysis with a panel", { category: "analyse", price: 800, metadata: { labPanel: "hematologie", specimen: "blood" } }, null],
  ])("%s", (_, over, expected) => {
    expect(checkService(form(over))).toEqual(expected);
  });

  it.each([
    ["a new active service", form({}), true],
    ["a service switched off", form({ uuid: "u1", isActive: false }), false],
  ])("sends isActive in every body: %s", (_, f, active) => {
    const body = serviceBody(f);
    expect(body).toHaveProperty("isActive", active);
    expect(body.specialtyIds).toEqual([]);
  });

  it("leaves out empty texts and the empty price, and keeps values the form does not show", () => {
    const body = serviceBody(
      form({
        category: "analyse",
        price: "",
        metadata: { labPanel: "bilan_lipidique", specimen: " ", unit: "g/L", type: "parametre_biologique", loincCode: "2093-3", referenceRange: { general: "", male: "< 2" } },
      }),
    );
    expect(body).not.toHaveProperty("price");
    expect(body.metadata).toEqual({
      priceIsEstimate: false,
      labPanel: "bilan_lipidique",
      unit: "g/L",
      type: "parametre_biologique",
      loincCode: "2093-3",
      referenceRange: { general: "", male: "< 2" },
    });
  });
});

describe("the panel picker", () => {
  it("offers the 29 panels in order with their labels", () => {
    const options = labPanelOptions();
    expect(options).toHaveLength(29);
    expect(options[0]).toEqual({ value: "hematologie", label: "Hematologie" });
    expect(options[1]).toEqual({ value: "hemostase", label: "Hemostase / Coagulation" });
    expect(options[17]).toEqual({ value: "bilan_urinaire", label: "Bilan urinaire / ECBU" });
    expect(options[28]).toEqual({ value: "divers", label: "Divers" });
    expect(new Set(options.map((o) => o.value)).size).toBe(29);
  });
});

describe("the service list filter", () => {
  it.each([
    [{}, { page: 1, perPage: 50 }],
    [{ search: "  echo ", category: "acte", manualOnly: true, activeOnly: true, page: 3 }, { page: 3, perPage: 50, search: "echo", category: "acte", manualOnly: true, activeOnly: true }],
    [{ perPage: 0 }, { page: 1, perPage: 1 }],
    [{ perPage: 500, page: 0 }, { page: 1, perPage: 200 }],
  ])("%j asks %j", (over, expected) => {
    expect(serviceListQuery({ ...kDefaultServiceFilter, ...over })).toEqual(expected);
  });

  it("keeps perPage from 1 to 200", () => {
    expect([-5, 1, 50, 200, 201].map(clampPerPage)).toEqual([1, 1, 50, 200, 200]);
  });
});

describe("the catalogue marks", () => {
  const echo: CatalogEntry = { slug: "echocardiographie", name: "Échocardiographie", category: "acte", specialtyIds: ["cardio"], priceMedian: 4000 };
  const plain: CatalogEntry = { slug: "0190a1b2-0000-7000-8000-000000000001", name: "Bilan", category: "analyse" };
  const owned = new Set(["consultation-generale", "echocardiographie"]);
  it.each([
    ["an entry of the practitioner's specialty", echo, "Cardiologie", new Set<string>(), { recommendedFor: "Cardiologie", alreadyImported: false }],
    ["the specialty written without its accent or case", { ...echo, specialtyIds: ["pediatrie"] }, "pediatrie", new Set<string>(), { recommendedFor: "pediatrie", alreadyImported: false }],
    ["an entry of no specialty", plain, "Cardiologie", new Set<string>(), { recommendedFor: null, alreadyImported: false }],
    ["an entry of another specialty", { ...echo, specialtyIds: ["orl"] }, "Cardiologie", new Set<string>(), { recommendedFor: null, alreadyImported: false }],
    ["no active practitioner", echo, null, new Set<string>(), { recommendedFor: null, alreadyImported: false }],
    ["a specialty outside the map", echo, "Cardiologie pédiatrique", new Set<string>(), { recommendedFor: null, alreadyImported: false }],
    ["an imported slug", echo, "Cardiologie", owned, { recommendedFor: "Cardiologie", alreadyImported: true }],
  ])("%s", (_, entry, specialty, slugs, expected) => {
    expect(catalogMarks(entry, specialty, slugs)).toEqual(expected);
  });

  it("maps the seven specialty labels", () => {
    expect(specialtyIdsOf("Gynécologie-Obstétrique")).toEqual(["gyneco_obstetrique"]);
    expect(specialtyIdsOf(" médecine générale ")).toEqual(["med_generaliste"]);
    expect(specialtyIdsOf("")).toEqual([]);
  });
});

describe("the import", () => {
  it("sends one selection per chosen entry, with its price when it has one", () => {
    expect(importBody([{ slug: "ecg", price: 800 }, { slug: "x", price: "" }, { slug: "dextro", price: 0 }])).toEqual({
      selections: [{ slug: "ecg", price: 800 }, { slug: "x" }, { slug: "dextro", price: 0 }],
    });
  });

  it("refuses a negative price", () => {
    expect(checkImportPrices([{ price: 10 }, { price: -1 }])).toBe("The price can't be negative");
    expect(checkImportPrices([{ price: 0 }, { price: "" }])).toBeNull();
  });
});
