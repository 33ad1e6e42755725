import { describe, expect, it } from "vitest";
import { checkRange, percent, windowDays, type ReportWindow } from "./window";

const on = (y: number, m: number, d: number) => new Date(y, m - 1, d, 15, 30);

describe("the report windows", () => {
  it.each<[string, Date, ReportWindow, string, string]>([
    ["a Monday's week starts that day", on(2026, 3, 16), "week", "2026-03-16", "2026-03-16"],
    ["a Sunday's week starts six days before", on(2026, 3, 22), "week", "2026-03-16", "2026-03-22"],
    ["a week across a month's end", on(2026, 4, 1), "week", "2026-03-30", "2026-04-01"],
    ["today", on(2026, 3, 22), "today", "2026-03-22", "2026-03-22"],
    ["this month on its first day", on(2026, 3, 1), "month", "2026-03-01", "2026-03-01"],
    ["this month mid-month", on(2026, 3, 17), "month", "2026-03-01", "2026-03-17"],
    ["the previous month on the 1st", on(2026, 3, 1), "previous-month", "2026-02-01", "2026-02-28"],
    ["on 1 January: this month", on(2027, 1, 1), "month", "2027-01-01", "2027-01-01"],
    ["on 1 January: the previous month is last December", on(2027, 1, 1), "previous-month", "2026-12-01", "2026-12-31"],
    ["on 1 January: the week began in the old year", on(2027, 1, 1), "week", "2026-12-28", "2027-01-01"],
    ["on 29 February: this month", on(2028, 2, 29), "month", "2028-02-01", "2028-02-29"],
    ["on 29 February: the previous month", on(2028, 2, 29), "previous-month", "2028-01-01", "2028-01-31"],
    ["in the March after a 29 February", on(2028, 3, 10), "previous-month", "2028-02-01", "2028-02-29"],
  ])("%s", (_, today, choice, from, to) => {
    expect(windowDays(choice, today)).toEqual({ from, to });
  });

  it("a custom range is the one typed", () => {
    expect(windowDays("custom", on(2026, 3, 17), { from: " 2025-01-05 ", to: "2025-02-01" })).toEqual({ from: "2025-01-05", to: "2025-02-01" });
  });

  it.each([
    [{ from: "2026-03-01", to: "2026-03-01" }, null],
    [{ from: "2026-3-1", to: "2026-03-05" }, "Choose both days of the range"],
    [{ from: "2025-02-29", to: "2025-03-05" }, "Choose both days of the range"],
    [{ from: "2026-03-10", to: "2026-03-05" }, "The end day is before the start day"],
    [{ from: "", to: "2026-03-05" }, "Choose both days of the range"],
  ])("the custom range %j", (range, message) => {
    expect(checkRange(range)).toBe(message);
  });
});

describe("a rate", () => {
  const plain = (s: string) => s.replace(/[\u202f\u00a0]/g, " ");
  it.each<[string, number | null | undefined, string]>([
    ["en", 0.25, "25.0 %"],
    ["fr", 0.125, "12,5 %"],
    ["ar", 0.5, "50,0 %"],
    ["fr", 12.5, "1 250,0 %"],
    ["fr", null, ""],
    ["fr", Number.NaN, ""],
  ])("%s %s reads %j", (language, ratio, text) => {
    expect(plain(percent(ratio, language))).toBe(text);
  });
});
