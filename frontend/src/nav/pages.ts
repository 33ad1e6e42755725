// The pages of the role areas as data: the path under the base and the bases that have
// it. A page issue adds its line here and its component in pages/registry.tsx; the
// router and the navigation both follow this table.
import type { AreaBase } from "../lib/setup";

export const kAllBases: AreaBase[] = ["/assistant", "/doctor", "/manager"];

export interface AreaPage {
  // Under the base, without the leading slash.
  path: string;
  bases: AreaBase[];
}

export const kAreaPages = [
  { path: "patients", bases: kAllBases },
  { path: "patients/details", bases: kAllBases },
  { path: "appointments", bases: kAllBases },
  { path: "appointments/calendar", bases: kAllBases },
  { path: "appointments/check-in", bases: kAllBases },
  { path: "staff", bases: ["/manager"] },
  { path: "staff/activity", bases: ["/manager"] },
  { path: "settings", bases: kAllBases },
  { path: "services", bases: ["/manager"] },
  { path: "consultations", bases: ["/doctor", "/manager"] },
  { path: "prescriptions", bases: ["/doctor", "/manager"] },
  { path: "drugs", bases: ["/doctor", "/manager"] },
  { path: "billing", bases: ["/assistant", "/manager"] },
] as const satisfies readonly AreaPage[];

export type AreaPagePath = (typeof kAreaPages)[number]["path"];

// The section a settings destination opens ("/settings?section=clinic" -> "clinic"), or
// null for a destination of another page.
export function settingsSectionOf(path: string): string | null {
  const [page, query = ""] = path.replace(/^\//, "").split("?");
  if (page !== "settings") return null;
  return new URLSearchParams(query).get("section");
}

// A destination is built under a base when the page its path names (the path up to the
// query) is one of that base's pages; a settings destination also needs its section built
// (`builtSections`, when given).
export function builtPagesByBase(
  pages: readonly AreaPage[],
  destinations: readonly { key: string; path: string }[],
  builtSections?: ReadonlySet<string>,
): Record<AreaBase, Set<string>> {
  const out = {} as Record<AreaBase, Set<string>>;
  const sectionBuilt = (path: string) => {
    const section = settingsSectionOf(path);
    return section === null || !builtSections || builtSections.has(section);
  };
  for (const base of kAllBases) {
    const paths = new Set(pages.filter((p) => p.bases.includes(base)).map((p) => p.path));
    out[base] = new Set(
      destinations.filter((d) => paths.has(d.path.replace(/^\//, "").split("?")[0]) && sectionBuilt(d.path)).map((d) => d.key),
    );
  }
  return out;
}
