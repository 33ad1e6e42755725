import { describe, expect, it } from "vitest";
import { dateToDay, dayToDate, parseTypedDay } from "./days";

describe("a typed day", () => {
  // [typed, the stored day it gives, or null when refused]
  const cases: [string, string | null][] = [
    ["16/12/2026", "2026-12-16"],
    ["5/3/1990", "1990-03-05"],
    ["05.03.1990", "1990-03-05"],
    ["05-03-1990", "1990-03-05"],
    [" 29/02/2024 ", "2024-02-29"],
    ["2026-12-16", "2026-12-16"],
    ["١٦/١٢/٢٠٢٦", "2026-12-16"],
    // Day first always: 12/16 is no month.
    ["12/16/2026", null],
    ["29/02/2023", null],
    ["31/04/2026", null],
    ["16/12/26", null],
    ["16/12", null],
    ["2026-12-16T10:00", null],
    ["", null],
  ];
  it.each(cases)("%j reads as %j", (typed, day) => {
    expect(dateToDay(parseTypedDay(typed))).toBe(day ?? "");
  });

  it("goes to and from the stored form by the local calendar", () => {
    expect(dateToDay(dayToDate("1990-03-05"))).toBe("1990-03-05");
    expect(dayToDate("")).toBeNull();
    expect(dayToDate("1990-02-30")).toBeNull();
  });
});
