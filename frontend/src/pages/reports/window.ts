// The window a report covers, as the two days the report routes take. Days are local
// calendar days written YYYY-MM-DD.
import { formatNumber } from "../../lib/numbers";

export const kReportWindows = [
  { value: "today", label: "Today" },
  { value: "week", label: "This week" },
  { value: "month", label: "This month" },
  { value: "previous-month", label: "Previous month" },
  { value: "custom", label: "Custom range" },
] as const;
export type ReportWindow = (typeof kReportWindows)[number]["value"];
export const kDefaultWindow: ReportWindow = "month";

export interface DayRange {
  from: string;
  to: string;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function localDay(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// The days of a chosen window on `today`; a custom range is the one typed, as typed.
export function windowDays(choice: ReportWindow, today: Date, custom: DayRange = { from: "", to: "" }): DayRange {
  const y = today.getFullYear();
  const m = today.getMonth();
  const d = today.getDate();
  switch (choice) {
    case "today":
      return { from: localDay(today), to: localDay(today) };
    case "week": {
      // Weeks start on Monday: a Sunday belongs to the week that began six days before.
      const back = (today.getDay() + 6) % 7;
      return { from: localDay(new Date(y, m, d - back)), to: localDay(today) };
    }
    case "month":
      return { from: localDay(new Date(y, m, 1)), to: localDay(today) };
    case "previous-month":
      // Day 0 of this month is the last day of the previous one.
      return { from: localDay(new Date(y, m - 1, 1)), to: localDay(new Date(y, m, 0)) };
    case "custom":
      return { from: custom.from.trim(), to: custom.to.trim() };
  }
}

const kDay = /^(\d{4})-(\d{2})-(\d{2})$/;

// A calendar day that exists (2025-02-29 does not).
export function isDay(text: string): boolean {
  const m = kDay.exec(text);
  if (!m) return false;
  const at = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return at.getFullYear() === Number(m[1]) && at.getMonth() === Number(m[2]) - 1 && at.getDate() === Number(m[3]);
}

// What keeps a custom range from being asked for; null when it may be.
export function checkRange(range: DayRange): string | null {
  if (!isDay(range.from) || !isDay(range.to)) return "Choose both days of the range";
  if (range.to < range.from) return "The end day is before the start day";
  return null;
}

// A ratio (0.25) as a percentage text in the interface language ("25.0 %", "25,0 %").
export function percent(ratio: number | undefined | null, language?: string): string {
  if (typeof ratio !== "number" || !Number.isFinite(ratio)) return "";
  return `${formatNumber(ratio * 100, { decimals: 1, fixed: true }, language)} %`;
}
