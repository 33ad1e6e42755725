import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { kTexts } from "./texts";

export type Language = "en" | "fr" | "ar";
export const kLanguages: { code: Language; label: string }[] = [
  { code: "en", label: "English" },
  { code: "fr", label: "Français" },
  { code: "ar", label: "العربية" },
];

function catalogue(pick: (en: string, tr: [string, string]) => string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [en, tr] of Object.entries(kTexts)) out[en] = pick(en, tr);
  return out;
}

export const resources = {
  en: { translation: catalogue((en) => en) },
  fr: { translation: catalogue((_, tr) => tr[0]) },
  ar: { translation: catalogue((_, tr) => tr[1]) },
};

export function isLanguage(value: unknown): value is Language {
  return value === "en" || value === "fr" || value === "ar";
}

export function directionOf(language: Language): "rtl" | "ltr" {
  return language === "ar" ? "rtl" : "ltr";
}

// The English texts are the keys and many hold "." or ":", so both separators are off.
export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  resources,
  lng: "en",
  fallbackLng: "en",
  keySeparator: false,
  nsSeparator: false,
  interpolation: { escapeValue: false },
  returnNull: false,
});

// Sets the page's language and direction on <html>; the caller stores the choice.
export async function applyLanguage(language: Language): Promise<void> {
  await i18n.changeLanguage(language);
  if (typeof document !== "undefined") {
    document.documentElement.lang = language;
    document.documentElement.dir = directionOf(language);
  }
}
