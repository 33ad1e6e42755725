import { describe, expect, it } from "vitest";
import { areaBase, hostOf, landingPath, parseKnownHosts, rememberHost, resumeStep } from "./setup";

describe("known hosts", () => {
  it("keeps a new host first, drops its repeat and the oldest beyond five", () => {
    const six = ["h1", "h2", "h3", "h4", "h5", "h6"];
    expect(rememberHost(six, "new")).toEqual(["new", "h1", "h2", "h3", "h4"]);
    expect(rememberHost(["a", "b", "c"], "b")).toEqual(["b", "a", "c"]);
    expect(rememberHost([], "a")).toEqual(["a"]);
  });

  it.each([
    [null, []],
    ["", []],
    ["not json", []],
    ['{"a":1}', []],
    ['["a", 2]', []],
    ['["10.0.0.2","10.0.0.3"]', ["10.0.0.2", "10.0.0.3"]],
  ])("reads %j as %j", (stored, expected) => {
    expect(parseKnownHosts(stored)).toEqual(expected);
  });

  it("takes the host of an address up to the first colon", () => {
    expect(hostOf("192.168.1.4:14678")).toBe("192.168.1.4");
    expect(hostOf("server")).toBe("server");
  });
});

describe("onboarding step guard", () => {
  it.each([
    [0, false, 0],
    [4, false, 4],
    [2, false, 2],
    [7, false, 0],
    [-1, false, 0],
    [1.5, false, 0],
    ["2", false, 0],
    [null, false, 0],
    [undefined, false, 0],
    [0, true, 3],
    [7, true, 3],
  ])("stored %j with restored_from_backup %j resumes at %j", (stored, restored, expected) => {
    expect(resumeStep(stored, restored)).toBe(expected);
  });
});

describe("role areas", () => {
  it.each([
    ["admin", "/manager", "/manager/dashboard"],
    ["manager", "/manager", "/manager/dashboard"],
    ["doctor", "/doctor", "/doctor/dashboard"],
    ["assistant", "/assistant", "/assistant/dashboard"],
    ["receptionist", "/assistant", "/manager/dashboard"],
    [undefined, "/assistant", "/manager/dashboard"],
  ])("%s uses base %s and lands on %s", (role, base, landing) => {
    expect(areaBase(role)).toBe(base);
    expect(landingPath(role)).toBe(landing);
  });
});
