// @vitest-environment jsdom
import { cleanup, fireEvent, screen, within, configure } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { navigationFor } from "../nav/access";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";
import { fakeProgram, renderAt } from "../testing/dom";
import { kBuiltPages, kPageComponents } from "./registry";
import { RoleFrame } from "./RoleFrame";
import { SettingsPage } from "./settings/SettingsPage";

// A loaded machine renders slowly; the waits allow for it.
configure({ asyncUtilTimeout: 8000 });
afterEach(cleanup);

const kSelf = { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true };

function signIn(role: string) {
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "m1", username: "nadia", employeeNumber: 2, fullName: "Nadia K.", role: { id: 2, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}

describe("destinations whose page is still to come", () => {
  it.each(["/assistant", "/doctor", "/manager"] as const)("are none under %s: Sync Conflicts is in the Data menu as a page of its own", (base) => {
    const nav = navigationFor(null, kBuiltPages[base]);
    expect(nav.all.filter((d) => d.notAvailable)).toEqual([]);
    const data = nav.menus.find((m) => m.label === "Data");
    expect(data?.items.map((d) => d.key)).toEqual(expect.arrayContaining(["backup", "sync-conflicts"]));
  });

  it("no longer include Sync Conflicts, which is listed plainly and opens its page", async () => {
    signIn("manager");
    stationStore.set({ server: kSelf });
    fakeProgram({
      WSConnect: () => undefined,
      WSSend: () => undefined,
      WSDisconnect: () => undefined,
      GetClockSkewSeconds: () => 0,
      MakeGetRequest: () => ({ status: 200, data: [] }),
    });
    renderAt("/manager/dashboard", <RoleFrame />);
    fireEvent.click(await screen.findByRole("button", { name: "Data" }));
    const items = await screen.findAllByRole("menuitem");
    expect(items.filter((i) => i.hasAttribute("data-not-available"))).toEqual([]);
    expect(items.map((i) => i.textContent)).toContain("Sync Conflicts");
    cleanup();

    fakeProgram({ MakeGetRequest: () => ({ status: 200, data: { sections: [], totalCount: 0, waitingCount: 0 } }) });
    renderAt("/manager/conflicts", kPageComponents.conflicts());
    await screen.findByTestId("conflicts-empty");
    expect(screen.queryByTestId("not-available")).toBeNull();
  });

  it("no longer include the Backup section of settings, which is listed plainly", async () => {
    signIn("admin");
    stationStore.set({ server: kSelf });
    fakeProgram({ MakeGetRequest: () => ({ status: 200, data: [] }), GetSecondaryBackupFolder: () => ({ success: true, data: "" }) });
    renderAt("/manager/settings?section=backup", <SettingsPage />);
    within(await screen.findByTestId("settings-backup")).getByTestId("backup-section");
    const row = screen.getByTestId("settings-section-backup");
    expect(row.hasAttribute("data-not-available")).toBe(false);
    expect(within(row).queryByText("Not available yet")).toBeNull();
  });
});
