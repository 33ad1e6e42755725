// Which destinations a role sees, from the keys that role access grants.
import { createStore } from "../state/store";
import { kDestinations, kMenus, kPrimary, type Destination } from "./destinations";
import { settingsSectionOf } from "./pages";

export interface RoleAccessState {
  keysByRole: Record<string, string[]>;
  loaded: boolean;
}

export const roleAccessStore = createStore<RoleAccessState>({ keysByRole: {}, loaded: false });

export function setRoleKeys(roleName: string, navKeys: string[] | null): void {
  roleAccessStore.set((s) => ({ keysByRole: { ...s.keysByRole, [roleName]: navKeys ?? [] } }));
}

// null: everything is allowed (the administrator; any role before the list is loaded or
// when it names no entry for the role).
export function allowedKeys(state: RoleAccessState, role: string | undefined): Set<string> | null {
  if (role === "admin" || !state.loaded || !role) return null;
  const keys = state.keysByRole[role];
  return keys ? new Set(keys) : null;
}

function firstSegment(path: string): string {
  return path.replace(/^\//, "").split(/[/?]/)[0];
}

// Every employee reaches their own account (their password, their signature) whatever
// their role's keys: a doctor or an assistant holds no key of the settings page by default.
export const kEveryoneKeys: ReadonlySet<string> = new Set(["profile"]);

// Whether a role holding `allowed` may see what the navigation key `key` guards.
export function holdsKey(key: string, allowed: Set<string> | null): boolean {
  return allowed === null || kEveryoneKeys.has(key) || allowed.has(key);
}

// A settings section is shown by its own key only: the key of the settings page would
// otherwise open every section (the import, the network role) to whoever reaches the page.
export function isShown(d: Destination, allowed: Set<string> | null): boolean {
  if (holdsKey(d.key, allowed) || (d.permission !== undefined && holdsKey(d.permission, allowed))) return true;
  return settingsSectionOf(d.path) === null && allowed!.has(firstSegment(d.path));
}

export interface Navigation {
  primary: Destination[];
  menus: { label: string; items: Destination[] }[];
  all: Destination[];
}

export function navigationFor(
  allowed: Set<string> | null,
  // The destinations whose page the role's base has (kBuiltPages of pages/registry for that base).
  built: Set<string>,
  destinations: Destination[] = kDestinations,
): Navigation {
  const byKey = new Map(destinations.map((d) => [d.key, d]));
  const visible = (key: string) => {
    const d = byKey.get(key);
    return d && built.has(key) && isShown(d, allowed) ? d : undefined;
  };
  const primary = kPrimary.map(visible).filter((d): d is Destination => !!d);
  if (primary.length < kPrimary.length) {
    const billing = visible("billing");
    if (billing) primary.push(billing);
  }
  const inPrimary = new Set(primary.map((d) => d.key));
  const menus = kMenus
    .map((m) => ({
      label: m.label,
      items: m.keys
        .filter((k) => !inPrimary.has(k))
        .map(visible)
        .filter((d): d is Destination => !!d),
    }))
    .filter((m) => m.items.length > 0);
  const all = destinations.filter((d) => visible(d.key));
  return { primary, menus, all };
}
