// Which settings sections a role sees, and which one the page opens.
import { isShown } from "../../nav/access";
import { kDestinations, type Destination } from "../../nav/destinations";

export interface SectionRow {
  section: string;
  destination?: string;
}

export function visibleSections<T extends SectionRow>(
  sections: readonly T[],
  allowed: Set<string> | null,
  destinations: readonly Destination[] = kDestinations,
): T[] {
  const byKey = new Map(destinations.map((d) => [d.key, d]));
  return sections.filter((s) => {
    if (s.destination === undefined) return true;
    const d = byKey.get(s.destination);
    return d !== undefined && isShown(d, allowed);
  });
}

// The section the query names when the role sees it, else the first the role sees; null
// when it sees none.
export function chosenSection<T extends SectionRow>(visible: readonly T[], asked: string | null): T | null {
  return visible.find((s) => s.section === asked) ?? visible[0] ?? null;
}
