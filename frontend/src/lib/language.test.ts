import { afterEach, describe, expect, it } from "vitest";
import { applyLanguage, i18n } from "../i18n";
import { fakeProgram } from "../testing/dom";
import { applyStartLanguage, systemLanguage } from "./language";

afterEach(() => applyLanguage("en"));

describe("the language the interface opens in", () => {
  const cases: [string[], string][] = [
    [["fr-FR", "en-US"], "fr"],
    [["ar-DZ"], "ar"],
    [["ar"], "ar"],
    [["fr_DZ.UTF-8"], "fr"],
    [["de-DE", "fr-FR"], "fr"],
    [["en-GB", "fr-FR"], "en"],
    [["de-DE"], "en"],
    [[], "en"],
  ];
  it.each(cases)("system languages %j give %s", (preferred, language) => {
    expect(systemLanguage(preferred)).toBe(language);
  });

  it("keeps the stored choice over the system's", async () => {
    const program = fakeProgram({}, new Map(), new Map([["language", "ar"]]));
    expect(await applyStartLanguage(["fr-FR"])).toBe("ar");
    expect(i18n.language).toBe("ar");
    expect(program.called("SetStorage")).toEqual([]);
  });

  it("on the first start takes the system's French or Arabic and stores it", async () => {
    const program = fakeProgram({});
    expect(await applyStartLanguage(["fr-FR"])).toBe("fr");
    expect(program.storage.get("language")).toBe("fr");
  });

  it("stores nothing when the store fails or is slow, so a stored choice is not overwritten", async () => {
    const failing = fakeProgram({ GetStorage: () => Promise.reject(new Error("store locked")) });
    expect(await applyStartLanguage(["ar-DZ"])).toBe("ar");
    expect(failing.called("SetStorage")).toEqual([]);
    const slow = fakeProgram({ GetStorage: () => new Promise((r) => setTimeout(() => r("fr"), 200)) });
    expect(await applyStartLanguage(["ar-DZ"], 20)).toBe("ar");
    expect(slow.called("SetStorage")).toEqual([]);
  });
});
