// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { databaseDamageStore, handleMessage } from "../live/live";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";
import { fakeProgram, renderAt } from "../testing/dom";
import { openStaleBackupReminder, RoleFrame } from "./RoleFrame";

afterEach(cleanup);

it("opens the live channel with both tokens, loads role access, and logs out without a server call", async () => {
  const gets: string[] = [];
  const posts: string[] = [];
  const program = fakeProgram(
    {
      WSConnect: () => undefined,
      WSSend: () => undefined,
      WSDisconnect: () => undefined,
      MakeGetRequest: (url) => {
        gets.push(String(url).replace("https://127.0.0.1:14678/api/v1/", ""));
        return String(url).endsWith("role-access/list")
          ? { status: 200, data: { roles: [{ roleName: "manager", navKeys: ["dashboard"] }] } }
          : { status: 200, data: [] };
      },
      MakePostRequest: (url) => void posts.push(String(url)),
    },
    new Map([
      ["serverAuthToken", "dev-tok"],
      ["accessToken", "emp-tok"],
    ]),
  );
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "m1", username: "nadia", employeeNumber: 2, fullName: "Nadia K.", role: { id: 2, name: "manager", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  renderAt("/manager/dashboard", <RoleFrame />);

  await waitFor(() => expect(program.called("WSSend")).toHaveLength(1));
  expect(program.called("WSConnect")[0].args).toEqual(["127.0.0.1:14678"]);
  expect(JSON.parse(program.called("WSSend")[0].args[0] as string)).toEqual({
    type: "auth",
    data: { deviceToken: "dev-tok", employeeToken: "emp-tok" },
  });
  await waitFor(() => expect(gets).toEqual(expect.arrayContaining(["notifications/list", "business/details", "role-access/list", "practitioners/list"])));
  expect(program.called("WindowSetSize")[0].args).toEqual([1280, 720]);
  // Even with the live channel in the synced state there is no cloud sync to report.
  stationStore.set({ syncStatus: { state: "synced", at: Date.now() } });
  expect(screen.queryByTestId("sync-status")).toBeNull();
  expect(screen.queryByText("Synced")).toBeNull();

  fireEvent.click(screen.getByRole("button", { name: "Logout" }));
  await screen.findByText("Are you sure you want to logout");
  fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Logout" }));
  await waitFor(() => expect(screen.getByTestId("location").textContent).toBe("/auth/login"));
  expect(program.secrets.has("accessToken")).toBe(false);
  expect(sessionStore.get()).toMatchObject({ authenticated: false, user: null });
  expect(posts).toEqual([]);
  expect(program.called("WSDisconnect").length).toBeGreaterThan(0);
});

const kBanner = "The clinic's database is damaged. Stop entering data and restore the last good backup.";

function signInAs(role: string) {
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: `${role}-1`, username: role, employeeNumber: 2, fullName: role, role: { id: 2, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}

// The server as the frame meets it: its health answer says degraded or healthy.
function serverSaying(status: "healthy" | "degraded") {
  const program = fakeProgram(
    {
      WSConnect: () => undefined,
      WSSend: () => undefined,
      WSDisconnect: () => undefined,
      MakeGetRequest: (url) =>
        String(url).endsWith("/health")
          ? { status: 200, data: { status, server_id: "s", version: "1.0.17", ...(status === "degraded" ? { reason: "The clinic database is damaged: database disk image is malformed" } : {}) } }
          : { status: 200, data: [] },
    },
    new Map([
      ["serverAuthToken", "dev-tok"],
      ["accessToken", "emp-tok"],
    ]),
  );
  stationStore.set({ server: { server_id: "s", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  return program;
}

it.each([
  { role: "admin", status: "degraded" as const, shown: true },
  { role: "admin", status: "healthy" as const, shown: false },
  { role: "manager", status: "degraded" as const, shown: false },
])("the damage banner at sign-in: $role, server $status", async ({ role, status, shown }) => {
  databaseDamageStore.set({ reason: null });
  const program = serverSaying(status);
  signInAs(role);
  renderAt(`/${role === "admin" ? "manager" : role}/dashboard`, <RoleFrame />);
  await waitFor(() => expect(program.called("WindowSetSize")).toHaveLength(1));
  if (shown) {
    expect(await screen.findByText(kBanner)).toBeTruthy();
    // The server's own words, as they are.
    expect(screen.getByText("The clinic database is damaged: database disk image is malformed")).toBeTruthy();
  } else {
    await waitFor(() => expect(databaseDamageStore.get().reason === null || role !== "admin").toBe(true));
    expect(screen.queryByTestId("database-damaged")).toBeNull();
  }
});

it("the alert of a damage met while the administrator works raises the banner at once", async () => {
  databaseDamageStore.set({ reason: null });
  serverSaying("healthy");
  signInAs("admin");
  renderAt("/manager/dashboard", <RoleFrame />);
  await screen.findByTestId("role-frame");
  expect(screen.queryByTestId("database-damaged")).toBeNull();
  handleMessage("database:damaged", { reason: "database disk image is malformed", markedAt: "2026-12-16T10:00:00.000Z" });
  expect(await screen.findByText(kBanner)).toBeTruthy();
});

describe("an overdue transferable backup named by the inbox", () => {
  it.each<[string, unknown[], string[], boolean]>([
    ["an unread one is marked read and opened", [{ uuid: "n1", type: "missed_appointment", isRead: false }, { uuid: "n2", type: "transferable_backup_stale", isRead: false }], ["notifications/n2/read"], true],
    ["one already read is left alone", [{ uuid: "n2", type: "transferable_backup_stale", isRead: true }], [], false],
    ["other kinds open nothing", [{ uuid: "n1", type: "lab_result_overdue", isRead: false }], [], false],
  ])("%s", async (_name, list, posted, opened) => {
    const posts: string[] = [];
    fakeProgram({ MakePostRequest: (url) => (posts.push(String(url).replace("https://127.0.0.1:14678/api/v1/", "")), { status: 200, data: {} }) });
    stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
    let open = false;
    await openStaleBackupReminder(list, () => (open = true));
    expect(posts).toEqual(posted);
    expect(open).toBe(opened);
  });
});
