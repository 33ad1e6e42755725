import { describe, expect, it } from "vitest";
import { clinicalSelection, destinationLink, seesPractitionerCards, setupReminders, type DashboardConsultation } from "./model";

const kMe = "0190a0b0-0000-7000-8000-0000000000d1";
const kOther = "0190a0b0-0000-7000-8000-0000000000d2";
const kToday = "2026-12-16";

let n = 0;
function visit(patientName: string, over: Partial<DashboardConsultation>): DashboardConsultation {
  n += 1;
  return {
    uuid: `c-${n}`,
    patientUuid: `p-${n}`,
    patientName,
    practitionerUuid: kMe,
    consultationDate: "2026-12-10",
    createdAt: "2026-12-10T09:00:00Z",
    ...over,
  };
}

// The latest consultations as the server lists them, newest first.
const kRows = [
  visit("Open mine", { appointmentStatus: "in_consultation" }),
  visit("Open other", { practitionerUuid: kOther, appointmentStatus: "in_consultation", followUpDate: "2026-12-20" }),
  visit("Done next week", { appointmentStatus: "done", followUpDate: "2026-12-23" }),
  visit("Done today", { appointmentStatus: "done", followUpDate: kToday }),
  visit("Done yesterday", { appointmentStatus: "done", followUpDate: "2026-12-15" }),
  visit("Open with follow-up", { appointmentStatus: "in_consultation", followUpDate: "2026-12-18T00:00:00Z" }),
  visit("Without a visit", { followUpDate: "2026-12-17" }),
  visit("Unreadable date", { followUpDate: "soon" }),
  visit("Done without follow-up", { appointmentStatus: "done" }),
];

describe("the practitioner's unfinished visits and follow-ups", () => {
  it("keeps one's own visits still in consultation, in the server's order", () => {
    const picked = clinicalSelection(kRows, kMe, kToday);
    expect(picked.linked && picked.unfinished.map((c) => c.patientName)).toEqual(["Open mine", "Open with follow-up"]);
  });

  it("keeps one's own follow-ups from today on, soonest first", () => {
    const picked = clinicalSelection(kRows, kMe, kToday);
    expect(picked.linked && picked.followUps.map((c) => c.patientName)).toEqual([
      "Done today",
      "Without a visit",
      "Open with follow-up",
      "Done next week",
    ]);
  });

  it.each<[string, string | null, DashboardConsultation[] | null, unknown]>([
    ["no profile", null, kRows, { linked: false }],
    ["an empty profile", "", kRows, { linked: false }],
    ["another practitioner's profile", kOther, kRows, { linked: true, unfinished: [kRows[1]], followUps: [kRows[1]] }],
    ["nothing read yet", kMe, null, { linked: true, unfinished: [], followUps: [] }],
  ])("%s", (_name, me, rows, expected) => {
    expect(clinicalSelection(rows, me, kToday)).toEqual(expected);
  });
});

describe("set-up reminders", () => {
  it.each<[string, Parameters<typeof setupReminders>[0], string[]]>([
    ["a fresh clinic", { drugCount: 0, serviceCount: 0, hasProfile: false }, ["Add drugs to the catalogue", "Add billable services", "Complete the practitioner profile"]],
    ["a clinic set up", { drugCount: 4200, serviceCount: 12, hasProfile: true }, []],
    ["drugs only missing", { drugCount: 0, serviceCount: 1, hasProfile: true }, ["Add drugs to the catalogue"]],
    ["sources not read", { drugCount: null, serviceCount: null, hasProfile: null }, []],
    ["a profile not read", { drugCount: 5, serviceCount: 0, hasProfile: null }, ["Add billable services"]],
  ])("%s", (_name, sources, texts) => {
    expect(setupReminders(sources).map((r) => r.text)).toEqual(texts);
  });

  it.each<[string | undefined, boolean, boolean]>([
    ["doctor", false, true],
    ["admin", false, true],
    ["manager", false, true],
    ["assistant", false, false],
    ["assistant", true, true],
    [undefined, false, false],
  ])("the practitioner cards for %s (linked: %s): %s", (role, linked, shown) => {
    expect(seesPractitionerCards(role, linked)).toBe(shown);
  });

  const kManagerPages = new Set(["drugs", "services", "profile", "dashboard"]);
  it.each<[string, string, Set<string> | null, Set<string>, string | null]>([
    ["services for a role that may open them", "services", new Set(["services"]), kManagerPages, "/services"],
    ["services for everyone (no role list)", "services", null, kManagerPages, "/services"],
    ["the profile by its settings section", "profile", new Set(["profile"]), kManagerPages, "/settings?section=account"],
    ["services the role may not open", "services", new Set(["dashboard", "profile"]), kManagerPages, null],
    ["drugs on a base without the page", "drugs", null, new Set(["services"]), null],
    ["an unknown destination", "nowhere", null, kManagerPages, null],
  ])("links %s", (_name, destination, allowed, built, path) => {
    expect(destinationLink(destination, allowed, built)).toBe(path);
  });
});
