import { describe, expect, it } from "vitest";
import { checkDetails, checkPasswordChange, detailsBody } from "./accountChecks";
import { checkClinic, clinicBody, clinicForm } from "./clinicChecks";

describe("the account checks", () => {
  it.each([
    ["name and user name", { fullName: "Karim", username: "karim", phoneNumber: "" }, null],
    ["a blank name", { fullName: "  ", username: "karim", phoneNumber: "" }, "Enter a name and a username"],
    ["a blank user name", { fullName: "Karim", username: "", phoneNumber: "" }, "Enter a name and a username"],
  ])("%s", (_, form, message) => {
    expect(checkDetails(form)).toBe(message);
  });

  it("sends the signed-in employee's uuid with the trimmed details", () => {
    expect(detailsBody("e1", { fullName: " Karim H. ", username: " karim ", phoneNumber: " 0550 " })).toEqual({
      uuid: "e1",
      fullName: "Karim H.",
      username: "karim",
      phoneNumber: "0550",
    });
  });

  it.each([
    ["no current password", { currentPassword: "", newPassword: "long-enough" }, "Enter your current password"],
    ["a 7-character new password", { currentPassword: "old", newPassword: "1234567" }, "Enter a new password of at least 8 characters"],
    ["an 8-character new password", { currentPassword: "old", newPassword: "12345678" }, null],
  ])("%s", (_, form, message) => {
    expect(checkPasswordChange(form)?.message ?? null).toBe(message);
  });
});

describe("the clinic checks", () => {
  const form = (over: Record<string, unknown> = {}) => ({ ...clinicForm(null), name: "Cabinet Belkacem", ...over });
  it.each([
    ["a name alone", {}, null],
    ["a blank name", { name: " " }, "The clinic name is required"],
    ["wilaya 0", { wilaya: 0 }, "Wilaya is invalid"],
    ["wilaya 1", { wilaya: 1 }, null],
    ["wilaya 69", { wilaya: 69 }, null],
    ["wilaya 70", { wilaya: 70 }, "Wilaya is invalid"],
    ["commune 0", { commune: 0 }, "Commune is invalid"],
  ])("%s", (_, over, message) => {
    expect(checkClinic(form(over))?.message ?? null).toBe(message);
  });

  it("sends back the uuid read and every field held, leaving empty texts out", () => {
    const read = { uuid: "b1", name: "Cabinet", nif: "000016001234567", wilaya: 16, uploadUuid: "u1", logo: { filename: "x.png" } };
    expect(clinicBody({ ...clinicForm(read), address: "  " })).toEqual({ uuid: "b1", uploadUuid: "u1", name: "Cabinet", nif: "000016001234567", wilaya: 16 });
  });
});
