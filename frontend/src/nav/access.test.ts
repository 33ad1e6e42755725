import { describe, expect, it } from "vitest";
import { allowedKeys, navigationFor, type RoleAccessState } from "./access";
import { kDestinations } from "./destinations";
import { builtPagesByBase } from "./pages";

const everyPage = new Set(kDestinations.map((d) => d.key));
const loaded = (keysByRole: Record<string, string[]>): RoleAccessState => ({ keysByRole, loaded: true });
const keys = (list: { key: string }[]) => list.map((d) => d.key);

describe("navigation by role access", () => {
  it("allows everything to the administrator, before loading, and for a role the list does not name", () => {
    expect(allowedKeys(loaded({ admin: ["dashboard"] }), "admin")).toBeNull();
    expect(allowedKeys({ keysByRole: { doctor: ["patients"] }, loaded: false }, "doctor")).toBeNull();
    expect(allowedKeys(loaded({ doctor: ["patients"] }), "assistant")).toBeNull();
    expect(allowedKeys(loaded({ doctor: ["patients"] }), "doctor")).toEqual(new Set(["patients"]));
  });

  it("shows a destination by its permission key, its own key or its path's first segment", () => {
    const nav = navigationFor(new Set(["labs", "settings", "appointments"]), everyPage);
    const shown = keys(nav.all);
    expect(shown).toContain("lab-results");
    expect(shown).toEqual(
      expect.arrayContaining(["appointments", "appointments-daily", "appointments-calendar", "check-in", "waitlist"]),
    );
    expect(shown).not.toContain("patients");
    expect(shown).not.toContain("staff");
  });

  it("shows a settings section by its own key alone, and every employee their own profile", () => {
    const shown = keys(navigationFor(new Set(["settings", "backup"]), everyPage).all);
    expect(shown).toEqual(expect.arrayContaining(["backup", "profile"]));
    for (const key of ["conventions", "practice-general", "data-import", "network", "data-export"]) expect(shown).not.toContain(key);
    expect(keys(navigationFor(new Set(["patients"]), everyPage).all)).toEqual(["patients", "profile"]);
  });

  it("adds billing to a short primary row, and never repeats a primary destination in a menu", () => {
    const nav = navigationFor(new Set(["dashboard", "patients", "billing", "conventions"]), everyPage);
    expect(keys(nav.primary)).toEqual(["dashboard", "patients", "billing"]);
    expect(nav.menus.map((m) => [m.label, keys(m.items)])).toEqual([
      ["Financial", ["conventions"]],
      ["Practice", ["profile"]],
    ]);
  });

  it("keeps the full primary row and the menus in their order for everything allowed", () => {
    const nav = navigationFor(null, everyPage);
    expect(keys(nav.primary)).toEqual(["dashboard", "patients", "appointments", "check-in", "consultations", "prescriptions"]);
    expect(nav.menus.map((m) => m.label)).toEqual(["Clinical", "Operations", "Financial", "Reports", "Team", "Practice", "Data"]);
  });

  it("leaves out destinations whose page is not built, and menus left empty", () => {
    const nav = navigationFor(null, new Set(["dashboard", "logs"]));
    expect(keys(nav.primary)).toEqual(["dashboard"]);
    expect(nav.menus).toEqual([{ label: "Data", items: [expect.objectContaining({ key: "logs" })] }]);
  });

  it("offers a destination only under a base that has its page", () => {
    // Billing is a page of the assistant and the manager; staff of the manager alone.
    const built = builtPagesByBase(
      [
        { path: "patients", bases: ["/assistant", "/doctor", "/manager"] },
        { path: "billing", bases: ["/assistant", "/manager"] },
        { path: "staff", bases: ["/manager"] },
      ],
      kDestinations,
    );
    const allowed = new Set(["patients", "billing", "practitioners"]);
    expect(keys(navigationFor(allowed, built["/doctor"]).all)).toEqual(["patients"]);
    expect(keys(navigationFor(allowed, built["/manager"]).all)).toEqual(["patients", "billing", "practitioners"]);
    expect(keys(navigationFor(allowed, built["/assistant"]).all)).toEqual(["patients", "billing"]);
  });
});
