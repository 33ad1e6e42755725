// Calendar days typed and shown in the interface: stored as "YYYY-MM-DD", written day
// first ("16/12/2026") in every language of the interface, as the clinic's papers are.
import "dayjs/locale/fr";
import "dayjs/locale/ar-dz";
import { isLanguage } from "../i18n";

export const kDayFormat = "DD/MM/YYYY";

// The calendar's names of months and days: Algerian Arabic keeps Latin digits.
export function calendarLocale(language: string): string {
  if (!isLanguage(language)) return "en";
  return { en: "en", fr: "fr", ar: "ar-dz" }[language];
}

const pad = (n: number) => String(n).padStart(2, "0");

function realDay(year: number, month: number, day: number): Date | null {
  const d = new Date(year, month - 1, day);
  return d.getFullYear() === year && d.getMonth() === month - 1 && d.getDate() === day ? d : null;
}

// A typed day: day, month and four-digit year with "/", "." or "-" between them, or the
// stored form; null for anything else, a day that does not exist included.
export function parseTypedDay(text: string): Date | null {
  const t = text.trim().replace(/[\u0660-\u0669]/g, (c) => String(c.charCodeAt(0) - 0x0660));
  let m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t);
  if (m) return realDay(Number(m[3]), Number(m[2]), Number(m[1]));
  m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  if (m) return realDay(Number(m[1]), Number(m[2]), Number(m[3]));
  return null;
}

export function dayToDate(day: string | null | undefined): Date | null {
  if (!day) return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(day);
  return m ? realDay(Number(m[1]), Number(m[2]), Number(m[3])) : null;
}

export function dateToDay(date: Date | null): string {
  return date ? `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` : "";
}
