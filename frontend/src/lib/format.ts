// Dates, times and ages in the user's language.
import { i18n, isLanguage } from "../i18n";

// Arabic in Algeria writes Latin digits, as the clinic's papers do.
const kLocales = { en: "en-GB", fr: "fr-FR", ar: "ar-DZ" } as const;

export function locale(language: string = i18n.language): string {
  return kLocales[isLanguage(language) ? language : "en"];
}

// A day "YYYY-MM-DD" (or an instant's day) as the user reads it; "" when unreadable.
export function formatDay(value: string | undefined | null, language?: string): string {
  if (!value) return "";
  const day = /^\d{4}-\d{2}-\d{2}$/.test(value) ? new Date(`${value}T00:00:00`) : new Date(value);
  if (Number.isNaN(day.getTime())) return value;
  return new Intl.DateTimeFormat(locale(language), { day: "numeric", month: "short", year: "numeric" }).format(day);
}

export function formatDateTime(value: string | undefined | null, language?: string): string {
  if (!value) return "";
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return value;
  return new Intl.DateTimeFormat(locale(language), { dateStyle: "medium", timeStyle: "short" }).format(at);
}

// An amount in dinars with two decimals ("1 500,00 DA"); "" when there is none.
export function formatPrice(value: number | null | undefined, language?: string): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "";
  const amount = new Intl.NumberFormat(locale(language), { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value);
  return `${amount} DA`;
}
