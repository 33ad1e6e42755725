// Dates, times and ages in the user's language.
import { i18n, isLanguage } from "../i18n";
import { formatNumber } from "./numbers";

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

// The one way an amount is shown: the interface language's number format, two decimals and
// the currency word ("2 000,50 DA", "2,000.50 DA"); "" when there is no amount.
export function formatMoney(value: number | null | undefined, language?: string): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "";
  return `${formatNumber(value, { decimals: 2, fixed: true }, language)} DA`;
}

// A file's size in KB below a megabyte, else in MB with one decimal; "" when none is known.
export function formatSize(bytes: number | undefined): string {
  if (typeof bytes !== "number" || bytes <= 0) return "";
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
