// Numbers as the clinic types and reads them. French and Arabic write "2 000,50" (a space,
// a no-break space or a narrow no-break space between the thousands, a comma before the
// decimals); English writes "2,000.50"; a point before the decimals is read in every
// language. Anything else is refused rather than guessed: a price read as 200050 because a
// space and a comma were dropped is worse than a price refused.
import { i18n, isLanguage, type Language } from "../i18n";

export interface NumberRules {
  // Digits allowed after the decimal mark; 0 for whole numbers. Undefined: any.
  decimals?: number;
  min?: number;
  max?: number;
}

export type ParsedNumber =
  | { kind: "empty" }
  | { kind: "number"; value: number }
  | { kind: "unreadable" }
  | { kind: "out-of-range"; value: number };

function languageOf(language?: string): Language {
  const l = language ?? i18n.language;
  return isLanguage(l) ? l : "en";
}

// Arabic-Indic digits and the Arabic decimal and thousands marks read as their Latin
// forms; direction marks copied along with a shown amount are dropped.
function normalised(text: string): string {
  return text
    .replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660))
    .replace(/[\u06f0-\u06f9]/g, (d) => String(d.charCodeAt(0) - 0x06f0))
    .replace(/\u066b/g, ",")
    .replace(/\u066c/g, " ")
    .replace(/\u2212/g, "-")
    .replace(/[\u200e\u200f\u061c\u2066-\u2069]/g, "")
    .trim();
}

// Thousands in groups of three after a first group of one to three digits, or no grouping.
const kLocalForm = /^(-?)(\d{1,3}(?:[ \u00a0\u202f]\d{3})+|\d+)(?:[,.](\d+))?$/;
const kEnglishForm = /^(-?)(\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d+))?$/;

export function parseNumber(text: string, rules: NumberRules = {}, language?: string): ParsedNumber {
  const clean = normalised(text);
  if (clean === "") return { kind: "empty" };
  const form = languageOf(language) === "en" ? kEnglishForm : kLocalForm;
  const match = form.exec(clean);
  if (!match) return { kind: "unreadable" };
  const [, sign, whole, fraction = ""] = match;
  if (rules.decimals !== undefined && fraction.length > rules.decimals) return { kind: "unreadable" };
  const value = Number(`${sign}${whole.replace(/\D/g, "")}${fraction ? `.${fraction}` : ""}`);
  if (!Number.isFinite(value)) return { kind: "unreadable" };
  if ((rules.min !== undefined && value < rules.min) || (rules.max !== undefined && value > rules.max)) {
    return { kind: "out-of-range", value };
  }
  return { kind: "number", value: value === 0 ? 0 : value };
}

// The number formats of the interface: Arabic writes its numbers as French does, with Latin
// digits, so what is shown in Arabic reads back in Arabic.
const kNumberLocales: Record<Language, string> = { en: "en-GB", fr: "fr-FR", ar: "fr-FR" };

export function formatNumber(
  value: number,
  options: { decimals?: number; fixed?: boolean; grouping?: boolean } = {},
  language?: string,
): string {
  const { decimals = 2, fixed = false, grouping = true } = options;
  return new Intl.NumberFormat(kNumberLocales[languageOf(language)], {
    minimumFractionDigits: fixed ? decimals : 0,
    maximumFractionDigits: decimals,
    useGrouping: grouping,
  }).format(value);
}

// The refusal of a typed number and its values, as an interface text key.
export function numberProblem(
  parsed: ParsedNumber,
  rules: NumberRules,
  language?: string,
): { text: string; values: Record<string, string> } | null {
  if (parsed.kind === "empty" || parsed.kind === "number") return null;
  const show = (n: number) => formatNumber(n, { decimals: rules.decimals ?? 2 }, language);
  // A number with both bounds is told by its bounds, whatever was wrong with it.
  if (rules.min !== undefined && rules.max !== undefined) {
    return { text: "Enter a number from {{min}} to {{max}}", values: { min: show(rules.min), max: show(rules.max) } };
  }
  if (parsed.kind === "out-of-range") {
    if (rules.min !== undefined) return { text: "Enter a number of at least {{min}}", values: { min: show(rules.min) } };
    if (rules.max !== undefined) return { text: "Enter a number of at most {{max}}", values: { max: show(rules.max) } };
  }
  const whole = rules.decimals === 0;
  return {
    text: whole ? "Enter a whole number such as {{example}}" : "Enter an amount such as {{example}}",
    values: { example: formatNumber(exampleFor(rules), { decimals: rules.decimals ?? 2, fixed: true }, language) },
  };
}

// A value inside the rules to show as an example: 2000.5 (or 1500 for whole numbers) when
// it fits, else the middle of the bounds.
function exampleFor(rules: NumberRules): number {
  const wanted = rules.decimals === 0 ? 1500 : 2000.5;
  const low = rules.min ?? Number.NEGATIVE_INFINITY;
  const high = rules.max ?? Number.POSITIVE_INFINITY;
  if (wanted >= low && wanted <= high) return wanted;
  const middle = ((Number.isFinite(low) ? low : 0) + (Number.isFinite(high) ? high : 0)) / 2;
  const scale = 10 ** (rules.decimals ?? 2);
  return Math.round(middle * scale) / scale;
}
