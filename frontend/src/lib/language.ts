// The language the interface opens in: the one chosen and stored; on the first start, the
// system's when it is French or Arabic (the web view's languages follow the system's LANG;
// in a browser they are the browser's), else English.
import * as bridge from "../bridge";
import { applyLanguage, isLanguage, type Language } from "../i18n";

export function systemLanguage(preferred: readonly string[]): Language {
  for (const tag of preferred) {
    const primary = tag.toLowerCase().split(/[-_.@]/)[0];
    if (isLanguage(primary)) return primary;
  }
  return "en";
}

const kNoAnswer = Symbol("no answer");

// Applies the interface's language before the first page is drawn. A store that fails or
// does not answer in time leaves the system's language for now, stores nothing, and is
// asked again by the start page.
export async function applyStartLanguage(preferred: readonly string[], waitMs = 3000): Promise<Language> {
  const stored = await Promise.race([
    bridge.GetStorage("language").then(
      (v) => v ?? null,
      () => kNoAnswer,
    ),
    new Promise<typeof kNoAnswer>((r) => setTimeout(() => r(kNoAnswer), waitMs)),
  ]);
  if (isLanguage(stored)) {
    await applyLanguage(stored);
    return stored;
  }
  const language = systemLanguage(preferred);
  await applyLanguage(language);
  // The first start: the language found becomes the station's, as if chosen.
  if (stored === null) await bridge.SetStorage("language", language).catch(() => undefined);
  return language;
}
