// The posology text of a prescription line, in the French of the printed prescription and
// of the prescription pages. The texts are part of what is printed and stored: keep them.
import type { PrescriptionItem } from "./records";

export type PosologyLine = Pick<
  PrescriptionItem,
  "dose" | "morning" | "noon" | "evening" | "bedtime" | "asNeeded" | "asNeededLabel" | "mealTiming"
> & { duration?: string };

export const kDoseSuggestions = [
  "1 cp", "2 cp", "1/2 cp", "1 gél", "1 sach", "1 càc", "1 càs", "5 ml", "10 ml",
  "1 gtte", "2 gtte", "1 bouffee", "1 appl", "1 supp", "1 amp",
] as const;

export const kDurationSuggestions = [
  "3 jours", "5 jours", "7 jours", "10 jours", "14 jours", "21 jours", "1 mois", "2 mois", "3 mois", "6 mois",
] as const;

export const kIntakeLabels = { morning: "Matin", noon: "Midi", evening: "Soir", bedtime: "Au coucher" } as const;
export const kMealTimingLabels = { none: "Non precise", before: "Avant repas", after: "Apres repas" } as const;

// The dose unit of a pharmaceutical form: the upper-cased form is matched against these
// patterns in order, and the first match wins.
const kDoseUnits: { patterns: string[]; singular: string; plural: string }[] = [
  { patterns: ["INJECT", "AMPOULE", "SERINGUE", "PERFUSION"], singular: "amp", plural: "amp" },
  { patterns: ["INHAL", "AEROSOL", "SPRAY", "PULVERIS", "NEBULIS"], singular: "bouffee", plural: "bouffees" },
  { patterns: ["COLLYRE", "GOUTTE", "AURICULAIRE", "NASAL"], singular: "gtte", plural: "gtte" },
  { patterns: ["COMPRIME", "DRAGEE"], singular: "cp", plural: "cp" },
  { patterns: ["GELULE", "CAPSULE"], singular: "gél", plural: "gél" },
  { patterns: ["SUPPOSITOIRE"], singular: "supp", plural: "supp" },
  { patterns: ["OVULE"], singular: "ovule", plural: "ovules" },
  { patterns: ["SACHET", "GRANULE", "POUDRE"], singular: "sach", plural: "sach" },
  { patterns: ["SIROP", "SUSPENSION", "BUVABLE", "SOLUTION ORALE"], singular: "càc", plural: "càc" },
  { patterns: ["POMMADE", "CREME", "GEL", "LOTION", "CUTANE", "EMULSION", "SHAMPOO"], singular: "appl", plural: "appl" },
  { patterns: ["PATCH", "TRANSDERMIQUE"], singular: "patch", plural: "patchs" },
];

// Accents are folded first: a form typed by hand as "Gélule" is a GELULE of the catalogue.
export function doseUnitFor(form: string | undefined): { singular: string; plural: string } {
  const upper = (form ?? "").normalize("NFD").replace(/\p{M}/gu, "").toUpperCase();
  for (const unit of kDoseUnits) {
    if (unit.patterns.some((p) => upper.includes(p))) return { singular: unit.singular, plural: unit.plural };
  }
  return { singular: "unite", plural: "unites" };
}

// A dose made of an amount and the form's unit: singular after "1" and "1/2".
export function doseText(amount: string, form: string | undefined): string {
  const unit = doseUnitFor(form);
  const trimmed = amount.trim();
  return `${trimmed} ${trimmed === "1" || trimmed === "1/2" ? unit.singular : unit.plural}`;
}

export function scheduleText(line: PosologyLine): string {
  if (line.asNeeded) return line.asNeededLabel?.trim() || "si besoin";
  const times: string[] = [];
  if (line.morning) times.push("matin");
  if (line.noon) times.push("midi");
  if (line.evening) times.push("soir");
  if (line.bedtime) times.push("au coucher");
  if (times.length <= 1) return times.join("");
  return `${times.slice(0, -1).join(", ")} et ${times[times.length - 1]}`;
}

export function timesPerDay(line: PosologyLine): number {
  if (line.asNeeded) return 1;
  const n = [line.morning, line.noon, line.evening, line.bedtime].filter(Boolean).length;
  return n === 0 ? 1 : n;
}

// The line without its duration: dose -> N fois / jour -> schedule -> meal timing.
export function posologyText(line: PosologyLine): string {
  const parts = [line.dose.trim(), `${timesPerDay(line)} fois / jour`, scheduleText(line)];
  if (line.mealTiming === "before") parts.push("avant repas");
  if (line.mealTiming === "after") parts.push("apres repas");
  return parts.filter((p) => p !== "").join(" -> ");
}

// The duration as the full line ends it. A count of days reads "Durée : N jour(s)"; a
// duration in weeks or months keeps its own unit, so "1 mois" is never printed as one day.
export function durationText(duration: string | undefined): string {
  const text = (duration ?? "").trim();
  const match = /\d+/.exec(text);
  if (!match) return "";
  const n = Number(match[0]);
  if (!(n > 0)) return "";
  const unit = text.slice(match.index + match[0].length).trim().toLowerCase();
  if (unit === "" || unit.startsWith("j")) return `Durée : ${n} jour${n > 1 ? "s" : ""}`;
  return `Durée : ${text}`;
}

export function fullPosologyText(line: PosologyLine): string {
  const duration = durationText(line.duration);
  const base = posologyText(line);
  return duration ? `${base} -> ${duration}` : base;
}

export function isNarcotic(item: Pick<PrescriptionItem, "drugList">): boolean {
  return item.drugList === "narcotic";
}

export const kNarcoticMark = "Stupéfiant";
