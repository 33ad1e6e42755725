/// <reference types="node" />
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { formatMoney } from "./format";
import { formatNumber, numberProblem, parseNumber, type NumberRules } from "./numbers";

const kAmount: NumberRules = { decimals: 2, min: 0 };
const kWhole: NumberRules = { decimals: 0 };
const kCopies: NumberRules = { decimals: 0, min: 1, max: 5 };
const NNBSP = "\u202f";
const NBSP = "\u00a0";

// [language, typed, rules, what it reads as: a number, "empty", "unreadable" or "out-of-range"]
const kCases: [string, string, NumberRules, number | "empty" | "unreadable" | "out-of-range"][] = [
  // French and Arabic: spaces of any kind between thousands, a comma or a point before decimals.
  ["fr", "2 000,50", kAmount, 2000.5],
  ["fr", `2${NNBSP}000,50`, kAmount, 2000.5],
  ["fr", `1${NBSP}000${NBSP}000,5`, kAmount, 1000000.5],
  ["fr", "1 000,50", kAmount, 1000.5],
  ["fr", "2000.50", kAmount, 2000.5],
  ["fr", "2 000.5", kAmount, 2000.5],
  ["fr", "  1500 ", kAmount, 1500],
  ["fr", "0,5", kAmount, 0.5],
  ["ar", "2 000,50", kAmount, 2000.5],
  ["ar", "٢ ٠٠٠٫٥٠", kAmount, 2000.5],
  ["ar", "\u2066750,25\u2069", kAmount, 750.25],
  ["fr", "", kAmount, "empty"],
  ["fr", "   ", kAmount, "empty"],
  // What the French form refuses rather than guesses.
  ["fr", "2 000,5O", kAmount, "unreadable"],
  ["fr", "2.000,50", kAmount, "unreadable"],
  ["fr", "2,000.50", kAmount, "unreadable"],
  ["fr", "20 00", kAmount, "unreadable"],
  ["fr", "2 0000", kAmount, "unreadable"],
  ["fr", "1.000", kAmount, "unreadable"],
  ["fr", "1,505", kAmount, "unreadable"],
  ["fr", "12,", kAmount, "unreadable"],
  ["fr", ",5", kAmount, "unreadable"],
  ["fr", "1 500 DA", kAmount, "unreadable"],
  ["fr", "+5", kAmount, "unreadable"],
  ["fr", "1e3", kAmount, "unreadable"],
  ["fr", "-5", kAmount, "out-of-range"],
  // English: commas between thousands, a point before decimals.
  ["en", "2,000.50", kAmount, 2000.5],
  ["en", "2000.5", kAmount, 2000.5],
  ["en", "1,000,000", kAmount, 1000000],
  ["en", "2 000,50", kAmount, "unreadable"],
  ["en", "1,5", kAmount, "unreadable"],
  ["en", "1,50", kAmount, "unreadable"],
  ["en", "2,00.5", kAmount, "unreadable"],
  // Whole numbers and bounds.
  ["fr", "7", kWhole, 7],
  ["fr", "7,5", kWhole, "unreadable"],
  ["fr", "7,0", kWhole, "unreadable"],
  ["fr", "3", kCopies, 3],
  ["fr", "5", kCopies, 5],
  ["fr", "7", kCopies, "out-of-range"],
  ["fr", "0", kCopies, "out-of-range"],
  ["fr", "-0", kWhole, 0],
  // No rule on decimals: as many as typed.
  ["fr", "37,25", {}, 37.25],
];

describe("reading a typed number", () => {
  it.each(kCases)("%s %j reads as %j", (language, typed, rules, expected) => {
    const parsed = parseNumber(typed, rules, language);
    if (typeof expected === "number") expect(parsed).toEqual({ kind: "number", value: expected });
    else expect(parsed.kind).toBe(expected);
  });

  it("reads back every amount it shows, in every language", () => {
    for (const language of ["en", "fr", "ar"]) {
      for (const value of [0, 0.5, 12.34, 999.99, 2000.5, 1234567.89]) {
        const shown = formatNumber(value, { decimals: 2, fixed: true }, language);
        expect(parseNumber(shown, kAmount, language), `${language} ${shown}`).toEqual({ kind: "number", value });
      }
    }
  });
});

describe("the refusal of a typed number", () => {
  const plain = (s: string) => s.replace(/[\u202f\u00a0]/g, " ");
  const cases: [string, string, NumberRules, string, Record<string, string>][] = [
    ["fr", "2 000,5O", kAmount, "Enter an amount such as {{example}}", { example: "2 000,50" }],
    ["en", "2 000,50", kAmount, "Enter an amount such as {{example}}", { example: "2,000.50" }],
    ["ar", "abc", kAmount, "Enter an amount such as {{example}}", { example: "2 000,50" }],
    ["fr", "7,5", kWhole, "Enter a whole number such as {{example}}", { example: "1 500" }],
    ["fr", "7", kCopies, "Enter a number from {{min}} to {{max}}", { min: "1", max: "5" }],
    ["fr", "x", kCopies, "Enter a number from {{min}} to {{max}}", { min: "1", max: "5" }],
    ["fr", "-5", kAmount, "Enter a number of at least {{min}}", { min: "0" }],
    ["fr", "9", { max: 3 }, "Enter a number of at most {{max}}", { max: "3" }],
  ];
  it.each(cases)("%s %j is refused with %j", (language, typed, rules, text, values) => {
    const problem = numberProblem(parseNumber(typed, rules, language), rules, language);
    expect(problem?.text).toBe(text);
    expect(Object.fromEntries(Object.entries(problem!.values).map(([k, v]) => [k, plain(v)]))).toEqual(values);
  });

  it("says nothing of an empty field or a readable number", () => {
    expect(numberProblem(parseNumber("", kCopies, "fr"), kCopies, "fr")).toBeNull();
    expect(numberProblem(parseNumber("4", kCopies, "fr"), kCopies, "fr")).toBeNull();
  });
});

describe("the money format", () => {
  const plain = (s: string) => s.replace(/[\u202f\u00a0]/g, " ");
  const cases: [string, number | null | undefined, string][] = [
    ["en", 2000, "2,000.00 DA"],
    ["en", 0, "0.00 DA"],
    ["en", -1250.5, "-1,250.50 DA"],
    ["fr", 2000, "2 000,00 DA"],
    ["fr", 1234567.891, "1 234 567,89 DA"],
    ["ar", 2000.5, "2 000,50 DA"],
    ["fr", null, ""],
    ["fr", undefined, ""],
    ["fr", Number.NaN, ""],
  ];
  it.each(cases)("%s %s shows as %j", (language, value, text) => {
    expect(plain(formatMoney(value, language))).toBe(text);
  });
});

// Every amount and number the interface shows goes through the formatters above: a page
// that formats one by hand ("2000.00 DA" beside "2 000,00 DA") is found here.
describe("the interface's sources", () => {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
  const kFormatters = new Set(["lib/numbers.ts", "lib/format.ts"]);
  const sources = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) return sources(full);
      return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [full] : [];
    });
  // [what it finds, pattern]
  const kHandFormatted: [string, RegExp][] = [
    ["two fixed decimals", /\.toFixed\(\s*2\s*\)/],
    ["the browser's own number format", /\.toLocaleString\(/],
    ["a number format of its own", /new Intl\.NumberFormat\(/],
    ["a value followed by the currency word", /\$\{[^}]*\}\s?DA\b/],
    ["the currency word added to a text", /["'`]\s?DA["'`]/],
  ];

  it("hold no amount formatted by hand", () => {
    const files = sources(root);
    expect(files.length).toBeGreaterThan(50);
    const found: string[] = [];
    for (const file of files) {
      const name = path.relative(root, file).split(path.sep).join("/");
      if (kFormatters.has(name)) continue;
      readFileSync(file, "utf8")
        .split("\n")
        .forEach((line, i) => {
          for (const [what, pattern] of kHandFormatted) if (pattern.test(line)) found.push(`${name}:${i + 1}: ${what}: ${line.trim()}`);
        });
    }
    expect(found).toEqual([]);
  });

  it("would find one", () => {
    const line = "const shown = `${(amount ?? 0).toFixed(2)} DA`;";
    expect(kHandFormatted.filter(([, p]) => p.test(line)).map(([what]) => what)).toEqual(["two fixed decimals", "a value followed by the currency word"]);
  });
});
