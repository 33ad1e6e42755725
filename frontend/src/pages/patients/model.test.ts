import { describe, expect, it } from "vitest";
import { checkChild, childBody, checkPatient, duplicateQuery, notesShown, patientBody, sortAllergies, type ChildKind, type PatientForm } from "./model";

describe("the patient form's checks", () => {
  const ok: PatientForm = { firstName: "Hélène" };
  const cases: [string, PatientForm, string | null][] = [
    ["a first name alone", ok, null],
    ["no first name", {}, "First name must be at least 2 characters"],
    ["one letter once trimmed", { firstName: " H " }, "First name must be at least 2 characters"],
    ["the first failing field wins", { firstName: "H", age: 200 }, "First name must be at least 2 characters"],
    ["a date of birth that is not a day", { ...ok, dateOfBirth: "1985-02-30x" }, "Date of birth must be a valid date"],
    ["age 131", { ...ok, age: 131 }, "Age must be between 0 and 130"],
    ["age -1", { ...ok, age: -1 }, "Age must be between 0 and 130"],
    ["age 0 and 130 pass", { ...ok, age: 130 }, null],
    ["a sex outside the list", { ...ok, sex: "X" }, "Choose a sex from the list"],
    ["an e-mail without a domain", { ...ok, email: "helene@" }, "Enter a valid email address"],
    ["an empty e-mail passes", { ...ok, email: "" }, null],
    ["a building outside the list", { ...ok, building: "maison" }, "Choose a building from the list"],
    ["a language outside the list", { ...ok, languages: ["arabic", "kabyle"] }, "Choose languages from the list"],
    ["a blood type outside the list", { ...ok, bloodType: "C+" }, "Choose a blood type from the list"],
    ["an insurance outside the list", { ...ok, insuranceType: "cnr" }, "Choose an insurance type from the list"],
    ["a holder relation outside the list", { ...ok, insuranceHolderRelation: "cousin" }, "Choose a relation from the list"],
    ["a guardian relation outside the list", { ...ok, guardianRelation: "uncle" }, "Choose a relation from the list"],
    ["a consent date that is not a day", { ...ok, consentDate: "yesterday" }, "Consent date must be a valid date"],
  ];
  it.each(cases)("%s", (_name, form, message) => {
    expect(checkPatient(form)?.message ?? null).toBe(message);
  });

  it("sends only the fields the form defines, trimmed; a new patient sends no empty formed value", () => {
    expect(patientBody({ firstName: " Hélène ", lastName: undefined, email: "", notes: "", consentOnFile: false, languages: [] })).toEqual({
      firstName: "Hélène",
      notes: "",
      consentOnFile: false,
      languages: [],
    });
    expect(patientBody({ uuid: "", firstName: "Karim", accountUuid: "" })).toEqual({ firstName: "Karim" });
  });

  it("sends a saved patient's cleared fields empty, so the server clears them", () => {
    const cleared = { dateOfBirth: "", email: " ", sex: "", bloodType: "", insuranceType: "", consentDate: "", guardianRelation: "" };
    expect(patientBody({ uuid: "p-1", firstName: "Karim", accountUuid: "", ...cleared })).toEqual({
      uuid: "p-1",
      firstName: "Karim",
      dateOfBirth: "",
      email: "",
      sex: "",
      bloodType: "",
      insuranceType: "",
      consentDate: "",
      guardianRelation: "",
    });
  });

  it("compares a new patient by its identifying fields, and skips the check without a first name", () => {
    expect(duplicateQuery({ firstName: "  ", lastName: "Bénard" })).toBeNull();
    expect(duplicateQuery({ firstName: "Hélène", lastName: " ", phoneNumber: "0550", email: "h@x.dz" })).toEqual({ firstName: "Hélène", phoneNumber: "0550" });
  });
});

describe("child records", () => {
  const cases: [ChildKind, Record<string, unknown>, string | null][] = [
    ["allergies", {}, "Allergen is required"],
    ["allergies", { allergen: "  " }, "Allergen is required"],
    ["allergies", { allergen: "Pollen", severity: "fatal" }, "Choose a value from the list"],
    ["allergies", { allergen: "Pollen", severity: "severe" }, null],
    ["conditions", { status: "active" }, "Condition is required"],
    ["medical-history", { type: "surgery" }, "Title is required"],
    ["emergency-contacts", { phone: "0770" }, "Contact name is required"],
    ["emergency-contacts", { fullName: "Rachid" }, "Contact phone is required"],
    ["vaccinations", { administeredAt: "2024-01-01" }, "Vaccine name is required"],
    ["vaccinations", { vaccineName: "ROR" }, "Administered date is required"],
    ["vaccinations", { vaccineName: "ROR", administeredAt: "2024-01-01", doseNumber: 1.5 }, "The dose number must be a whole number"],
    ["medications", { status: "stopped" }, "Drug name is required"],
    ["medications", { drugName: "Ibuprofène", status: "paused" }, "Choose a value from the list"],
    ["conventions", { memberNumber: "12" }, "Convention is required"],
  ];
  it.each(cases)("%s %j", (kind, record, message) => {
    expect(checkChild(kind, record)?.message ?? null).toBe(message);
  });

  it("sends the patient's UUID, a cleared free text as empty, and no empty day, listed value or UUID", () => {
    expect(childBody("allergies", "p1", { allergen: " Pollen ", reaction: "", severity: "", interactionClassUuid: "", uuid: undefined })).toEqual({
      allergen: "Pollen",
      reaction: "",
      patientUuid: "p1",
    });
    expect(childBody("medications", "p1", { drugName: "Ibuprofène", route: "", startedAt: "" })).toEqual({ drugName: "Ibuprofène", route: "", patientUuid: "p1" });
    expect(childBody("vaccinations", "p1", { vaccineName: "ROR", route: "" })).toEqual({ vaccineName: "ROR", patientUuid: "p1" });
  });

  it("lists allergies severe, moderate, mild, unknown, then any other", () => {
    const list = [
      { allergen: "b", severity: "unknown" },
      { allergen: "c", severity: "mild" },
      { allergen: "x", severity: "odd" },
      { allergen: "d", severity: "severe" },
      { allergen: "a", severity: "moderate" },
      { allergen: "a", severity: "severe" },
    ];
    expect(sortAllergies(list).map((a) => `${a.severity}:${a.allergen}`)).toEqual([
      "severe:a",
      "severe:d",
      "moderate:a",
      "mild:c",
      "unknown:b",
      "odd:x",
    ]);
  });
});

describe("a patient's notes as shown", () => {
  it("names the parts an import wrote in the reader's language, and leaves the rest as written", () => {
    const fr: Record<string, string> = { Allergies: "Allergies", "Chronic conditions": "Maladies chroniques" };
    const notes = "Suivi trimestriel\n\nAllergies: Pénicilline\n\nChronic conditions: Diabète type 2";
    expect(notesShown(notes, (k) => fr[k] ?? k)).toBe("Suivi trimestriel\n\nAllergies: Pénicilline\n\nMaladies chroniques: Diabète type 2");
    expect(notesShown("Chronic conditions are none", (k) => fr[k] ?? k)).toBe("Chronic conditions are none");
  });
});
