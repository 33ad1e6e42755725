// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { sessionStore } from "../state/session";
import { stationStore } from "../state/station";
import { fakeProgram, renderAt } from "../testing/dom";
import { RoleFrame } from "./RoleFrame";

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
