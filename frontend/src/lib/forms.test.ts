import { describe, expect, it } from "vitest";
import { fieldOfMessage, matchesAll, withoutSpaces } from "./forms";

describe("set-up form helpers", () => {
  it.each([
    ["041 23 45 67", "041234567"],
    [" 0555\t12 34 56 ", "0555123456"],
    ["", ""],
  ])("a phone %j is sent as %j", (typed, sent) => {
    expect(withoutSpaces(typed)).toBe(sent);
  });

  it.each([
    ["bejaia", ["Béjaïa", "بجاية"], true],
    ["BÉJAÏA", ["Béjaïa", "بجاية"], true],
    ["sidi bel", ["Sidi Bel Abbès", "سيدي بلعباس"], true],
    ["bel sidi", ["Sidi Bel Abbès", "سيدي بلعباس"], true],
    ["بجاية", ["Béjaïa", "بجاية"], true],
    ["ادرار", ["Adrar", "أدرار"], true],
    ["عين الدفلي", ["Aïn Defla", "عين الدفلى"], true],
    ["msila", ["M'Sila", "المسيلة"], true],
    ["m sila", ["M'Sila", "المسيلة"], true],
    ["oran", ["Adrar", "أدرار"], false],
    ["16", ["16 - Alger", "الجزائر"], true],
  ])("%j matches %j: %j", (search, texts, want) => {
    expect(matchesAll(search, texts)).toBe(want);
  });

  it.each([
    ["Phone number must be at least 9 characters", "phoneNumber"],
    ["Fax number must be at least 9 characters", null],
    ["This username is already taken", "username"],
    ["Username must be at least 3 characters", "username"],
    ["Invalid email format", "email"],
    ["Something else", null],
  ])("%j is about %j", (message, field) => {
    expect(
      fieldOfMessage(message, {
        phoneNumber: ["Phone number", "Invalid phone"],
        username: ["Username", "This username"],
        email: ["Email", "Invalid email"],
      }),
    ).toBe(field);
  });
});
