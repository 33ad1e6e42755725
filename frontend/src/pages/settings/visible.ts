// Which settings sections a role sees, and which one the page opens.
import { holdsKey } from "../../nav/access";

export interface SectionRow {
  section: string;
  // The navigation key a role must hold to see the section.
  key: string;
}

export function visibleSections<T extends SectionRow>(sections: readonly T[], allowed: Set<string> | null): T[] {
  return sections.filter((s) => holdsKey(s.key, allowed));
}

// The section the query names when the role sees it, else the first the role sees; null
// when it sees none.
export function chosenSection<T extends SectionRow>(visible: readonly T[], asked: string | null): T | null {
  return visible.find((s) => s.section === asked) ?? visible[0] ?? null;
}
