import { describe, expect, it } from "vitest";
import {
  canChangeRole,
  canEditPractitioner,
  canManage,
  canSetActive,
  checkPractitioner,
  checkStaff,
  linkableAccounts,
  practitionerBody,
  practitionerForm,
  rolesForNew,
  staffBody,
  type LoginChoice,
  type Practitioner,
  type StaffForm,
  type StaffMember,
} from "./model";

const staffForm = (over: Partial<StaffForm> = {}): StaffForm => ({
  fullName: "Yacine Meziane",
  username: "yacine",
  password: "",
  email: "",
  phoneNumber: "",
  roleName: "assistant",
  ...over,
});

describe("the staff account checks", () => {
  it.each([
    ["a complete account", {}, null],
    ["a blank name", { fullName: "   " }, "A name is required"],
    ["a 2-letter user name", { username: "ya" }, "Username must be at least 3 characters"],
    ["a 3-letter user name", { username: "yac" }, null],
    ["a user name of blanks around 2 letters", { username: "  ya  " }, "Username must be at least 3 characters"],
    ["a 3-character password", { password: "abc" }, "Password must be at least 4 characters"],
    ["a 4-character password", { password: "abcd" }, null],
    ["no password (kept on an update)", { password: "" }, null],
    ["a malformed e-mail address", { email: "yacine@" }, "Enter a valid email address"],
    ["a role with a capital letter", { roleName: "Assistant" }, "Choose a role"],
  ])("%s", (_, over, message) => {
    expect(checkStaff(staffForm(over))?.message ?? null).toBe(message);
  });

  it("sends the user name as the login page sends it, and optional texts only when given, trimmed", () => {
    expect(staffBody(staffForm({ fullName: " Yacine ", username: " Yacine.Desk ", email: " ", phoneNumber: "0550 12 34 56" }))).toEqual({
      fullName: "Yacine",
      username: "yacine.desk",
      roleName: "assistant",
      phoneNumber: "0550 12 34 56",
    });
    expect(staffBody(staffForm({ uuid: "u1", password: "secret", photoUuid: "p1" }))).toMatchObject({ uuid: "u1", password: "secret", photoUuid: "p1" });
  });
});

describe("the practitioner checks", () => {
  const keep: LoginChoice = { kind: "keep" };
  const form = (over: Record<string, unknown> = {}) => ({ ...practitionerForm(null), fullName: "Salima Ouali", ...over });
  it.each([
    ["a complete profile", {}, keep, null],
    ["a 2-letter name", { fullName: "Sa" }, keep, "Doctor full name must be at least 3 characters"],
    ["0 years of experience", { yearsOfExperience: 0 }, keep, null],
    ["70 years of experience", { yearsOfExperience: 70 }, keep, null],
    ["71 years of experience", { yearsOfExperience: 71 }, keep, "Years of experience must be between 0 and 70"],
    ["-1 years of experience", { yearsOfExperience: -1 }, keep, "Years of experience must be between 0 and 70"],
    ["a malformed e-mail address", { email: "salima@clinic" }, keep, "Enter a valid email address"],
    ["a new login with a 2-letter user name", {}, { kind: "new", username: "sa", password: "secret1" }, "Username must be at least 3 characters"],
    ["a new login with a 3-character password", {}, { kind: "new", username: "salima", password: "abc" }, "Password must be at least 4 characters"],
    ["a link without an account", {}, { kind: "link", employeeUuid: "" }, "Choose the staff account to link"],
  ] as [string, Record<string, unknown>, LoginChoice, string | null][])("%s", (_, over, login, message) => {
    expect(checkPractitioner(form(over), login)?.message ?? null).toBe(message);
  });

  it("clears on the server the texts cleared in the form, but leaves an empty e-mail address out", () => {
    const stored = { uuid: "p1", fullName: "Salima Ouali", specialty: "Pédiatrie", email: "s@c.dz", isActive: true, createdAt: "", updatedAt: "" } as Practitioner;
    const body = practitionerBody({ ...practitionerForm(stored), specialty: "", email: "" }, stored);
    expect(body).toMatchObject({ uuid: "p1", fullName: "Salima Ouali", specialty: "", isActive: true });
    expect(body).not.toHaveProperty("email");
    expect(body).not.toHaveProperty("title");
    expect(practitionerBody(practitionerForm(stored), stored, "e1", false)).toMatchObject({ employeeUuid: "e1" });
    expect(practitionerBody(practitionerForm(stored), stored, undefined, true)).toMatchObject({ clearEmployeeLink: true });
  });
});

describe("what the signed-in user may manage", () => {
  const manager = { uuid: "m1", role: "manager" };
  const admin = { uuid: "a1", role: "admin" };
  const account = (uuid: string, roleName: string) => ({ uuid, roleName });
  it.each([
    ["a manager, their own account", manager, account("m1", "manager"), true],
    ["a manager, an assistant's", manager, account("s1", "assistant"), true],
    ["a manager, a doctor's", manager, account("d1", "doctor"), false],
    ["a manager, another manager's", manager, account("m2", "manager"), false],
    ["a manager, the administrator's", manager, account("a1", "admin"), false],
    ["the administrator, a doctor's", admin, account("d1", "doctor"), true],
    ["a doctor, an assistant's", { uuid: "d1", role: "doctor" }, account("s1", "assistant"), false],
  ])("%s: %s", (_, caller, target, expected) => {
    expect(canManage(caller, target)).toBe(expected);
  });

  it.each([
    ["a manager, their own account", manager, account("m1", "manager"), false],
    ["a manager, an assistant's", manager, account("s1", "assistant"), false],
    ["a manager, a new account", manager, null, false],
    ["the administrator, their own account", admin, account("a1", "admin"), false],
    ["the administrator, a doctor's", admin, account("d1", "doctor"), true],
  ])("a role change by %s: %s", (_, caller, target, expected) => {
    expect(canChangeRole(caller, target)).toBe(expected);
  });

  it.each([
    ["a manager, an assistant", manager, account("s1", "assistant"), true],
    ["a manager, their own account", manager, account("m1", "manager"), false],
    ["a manager, a doctor", manager, account("d1", "doctor"), false],
    ["the administrator, a manager", admin, account("m1", "manager"), true],
    ["the administrator, their own account", admin, account("a1", "admin"), false],
  ])("switching on or off by %s: %s", (_, caller, target, expected) => {
    expect(canSetActive(caller, target)).toBe(expected);
  });

  it("offers a manager assistants only, and nobody a second administrator", () => {
    expect(rolesForNew(manager, [])).toEqual(["assistant"]);
    expect(rolesForNew(admin, [{ roleName: "admin" }])).toEqual(["manager", "assistant", "doctor"]);
    expect(rolesForNew(admin, [])).toEqual(["admin", "manager", "assistant", "doctor"]);
  });

  it("lets a doctor edit only the profile linked to their account", () => {
    const doctor = { uuid: "d1", role: "doctor" };
    expect(canEditPractitioner(doctor, { employeeUuid: "d1" })).toBe(true);
    expect(canEditPractitioner(doctor, { employeeUuid: "d2" })).toBe(false);
    expect(canEditPractitioner(doctor, {})).toBe(false);
    expect(canEditPractitioner(admin, {})).toBe(true);
  });

  it("links a profile only to an account no other profile holds", () => {
    const staff = [{ uuid: "e1" }, { uuid: "e2" }, { uuid: "e3" }] as StaffMember[];
    const practitioners = [{ uuid: "p1", employeeUuid: "e1" }, { uuid: "p2", employeeUuid: "e2" }] as Practitioner[];
    expect(linkableAccounts(staff, practitioners, "p2").map((s) => s.uuid)).toEqual(["e2", "e3"]);
    expect(linkableAccounts(staff, practitioners).map((s) => s.uuid)).toEqual(["e3"]);
  });
});
