// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { roleAccessStore } from "../../nav/access";
import { kDestinations } from "../../nav/destinations";
import { builtPagesByBase } from "../../nav/pages";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { SettingsPage } from "./SettingsPage";
import { chosenSection, visibleSections } from "./visible";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kCnas = { uuid: "c1", name: "CNAS salariés", payerType: "cnas", coverageMode: "percentage", coverageValue: 80, isActive: true };

function signIn(role: string) {
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "karim", employeeNumber: 2, fullName: "Karim H.", role: { id: 2, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  roleAccessStore.set({ keysByRole: { manager: ["conventions", "services"], assistant: ["patients"] }, loaded: true });
});
afterEach(cleanup);

describe("the settings sections", () => {
  const rows = [
    { section: "account", key: "profile" },
    { section: "conventions", key: "conventions" },
    { section: "import", key: "data-import" },
    { section: "device", key: "network" },
  ];
  it.each([
    ["everything allowed", null, ["account", "conventions", "import", "device"]],
    ["conventions granted", new Set(["conventions"]), ["account", "conventions"]],
    ["the settings page's own key opens no section", new Set(["settings"]), ["account"]],
    ["the network key opens the device", new Set(["settings", "network"]), ["account", "device"]],
    ["the import has its own key", new Set(["data-import"]), ["account", "import"]],
  ])("%s", (_, allowed, expected) => {
    expect(visibleSections(rows, allowed).map((s) => s.section)).toEqual(expected);
  });

  it("opens the section asked for when the role sees it, else the first", () => {
    const visible = visibleSections(rows, new Set(["conventions", "network"]));
    expect(chosenSection(visible, "device")?.section).toBe("device");
    expect(chosenSection(visible, "import")?.section).toBe("account");
    expect(chosenSection(visible, null)?.section).toBe("account");
    expect(chosenSection([], "device")).toBeNull();
  });

  it("offers a settings destination only when its section is built", () => {
    const built = builtPagesByBase([{ path: "settings", bases: ["/assistant", "/doctor", "/manager"] }], kDestinations, new Set(["conventions"]));
    expect([...built["/doctor"]]).toEqual(["conventions"]);
  });
});

describe("the conventions section", () => {
  it("shows a manager the conventions and their services without any write action", async () => {
    signIn("manager");
    const posts: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        const r = route(url);
        if (r === "conventions/list") return { status: 200, data: [kCnas] };
        if (r === "conventions/c1/services") return { status: 200, data: [{ uuid: "s1", name: "Consultation générale", category: "visite", isActive: true }] };
        return { status: 404, error: "not found" };
      },
      MakePostRequest: (url) => void posts.push(route(url)),
    });
    renderAt("/manager/settings?section=conventions", <SettingsPage />);
    const row = await screen.findByTestId("convention-row");
    expect(within(row).getByTestId("convention-coverage").textContent).toBe("80 %");
    expect(screen.queryByRole("button", { name: "Add convention" })).toBeNull();
    fireEvent.click(within(row).getByRole("button", { name: "Actions for CNAS salariés" }));
    await screen.findByRole("menuitem", { name: "Covered services" });
    expect(screen.queryByRole("menuitem", { name: "Edit" })).toBeNull();
    expect(screen.queryByRole("menuitem", { name: "Delete" })).toBeNull();
    fireEvent.click(screen.getByRole("menuitem", { name: "Covered services" }));
    await screen.findByTestId("covered-service");
    const dialog = screen.getByTestId("covered-services");
    expect(within(dialog).queryByRole("button", { name: "Save" })).toBeNull();
    expect(posts).toEqual([]);
  });

  it("gives the administrator the add, edit and delete actions, and shows a refused list as sent", async () => {
    signIn("admin");
    let refuse = false;
    fakeProgram({
      MakeGetRequest: (url) => (route(url) === "conventions/list" && !refuse ? { status: 200, data: [kCnas] } : { status: 500, error: "database is locked" }),
    });
    renderAt("/manager/settings?section=conventions", <SettingsPage />);
    const row = await screen.findByTestId("convention-row");
    screen.getByRole("button", { name: "Add convention" });
    fireEvent.click(within(row).getByRole("button", { name: "Actions for CNAS salariés" }));
    await screen.findByRole("menuitem", { name: "Edit" });
    screen.getByRole("menuitem", { name: "Delete" });
    cleanup();
    refuse = true;
    renderAt("/manager/settings?section=conventions", <SettingsPage />);
    await within(await screen.findByTestId("conventions-error")).findByText("database is locked");
  });

  it("leaves a role granted nothing of settings its own account, and no Device section", async () => {
    signIn("assistant");
    fakeProgram({});
    renderAt("/assistant/settings?section=device", <SettingsPage />);
    await waitFor(() => screen.getByTestId("settings-account"));
    const listed = [...screen.getByTestId("settings-sections").querySelectorAll("[data-testid^='settings-section-']")].map((l) => l.getAttribute("data-testid"));
    expect(listed).toEqual(["settings-section-account"]);
    expect(screen.queryByTestId("settings-none")).toBeNull();
  });
});
