// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { ActivityPage } from "./ActivityPage";
import { StaffPage } from "./StaffPage";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");

function signIn(role: string, uuid = "me") {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid, username: "karim", employeeNumber: 2, fullName: "Karim H.", role: { id: 2, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}
afterEach(cleanup);

const member = (uuid: string, fullName: string, roleName: string) => ({ uuid, employeeNumber: 19954, username: uuid, fullName, roleName, isActive: true, createdAt: "", updatedAt: "" });

// Page renders are slow in jsdom on a busy machine.
describe("the activity page", () => {
  it("tells a manager it is for administrators and sends no call", async () => {
    signIn("manager");
    const program = fakeProgram({ MakeGetRequest: () => ({ status: 200, data: { logs: [] } }) });
    renderAt("/manager/staff/activity", <ActivityPage />);
    await screen.findByText("The activity log is for administrators.");
    await new Promise((r) => setTimeout(r, 50));
    expect(program.called("MakeGetRequest")).toHaveLength(0);
  });

  it("asks the administrator's first page, then one operation, and shows what changed", async () => {
    signIn("admin");
    const gets: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        if (!route(url).startsWith("audit-logs")) return { status: 200, data: { staff: [member("0193abcd-0000-7000-8000-00000000a001", "Nour Saadi", "assistant")] } };
        gets.push(route(url));
        return {
          status: 200,
          data: {
            logs: [
              {
                uuid: "l1",
                employeeName: "Amina Belkacem",
                operationType: "update",
                entityType: "staff",
                entityUuid: "0193abcd-0000-7000-8000-00000000a001",
                details: "active: yes → no",
                createdAt: "2026-12-15T09:00:00Z",
              },
            ],
            pagination: { page: 1, perPage: 25, total: 1, totalPages: 1, hasMore: false },
            stats: { total: 1, create: 0, update: 1, delete: 0, restore: 0, view: 0, print: 0 },
          },
        };
      },
    });
    renderAt("/manager/staff/activity", <ActivityPage />);
    const entry = await screen.findByTestId("activity-entry");
    expect(within(entry).getByTestId("activity-record").textContent).toBe("Staff account · Nour Saadi");
    expect(within(entry).getByTestId("activity-changes").textContent).toMatch(/Active\s*yes\s*no/);
    fireEvent.click(screen.getByRole("textbox", { name: "Operation" }));
    fireEvent.click(await screen.findByRole("option", { name: "Deleted" }));
    await waitFor(() => expect(gets).toEqual(["audit-logs/list?page=1&perPage=25", "audit-logs/list?page=1&perPage=25&operationType=delete"]));
  });

  it("shows the server's refusal as sent", async () => {
    signIn("admin");
    fakeProgram({ MakeGetRequest: () => ({ status: 400, error: "database is locked" }) });
    renderAt("/manager/staff/activity", <ActivityPage />);
    await within(await screen.findByTestId("audit-error")).findByText("database is locked");
  });
});

describe("the staff tab", () => {
  it("lets a manager manage their own account and an assistant's, not a doctor's or the administrator's", async () => {
    signIn("manager", "m1");
    fakeProgram({
      MakeGetRequest: () => ({
        status: 200,
        data: { staff: [member("a1", "Amina", "admin"), member("d1", "Salima", "doctor"), member("m1", "Karim", "manager"), member("s1", "Yacine", "assistant")] },
      }),
    });
    renderAt("/manager/staff", <StaffPage />);
    await screen.findByTestId("staff-table");
    const rows = screen.getAllByTestId("staff-row");
    const refused = rows.filter((r) => within(r).queryByTestId("staff-not-manageable")).map((r) => r.getAttribute("data-username"));
    expect(refused).toEqual(["a1", "d1"]);
    // A manager's own account has no switch; an assistant's has.
    fireEvent.click(within(rows[2]).getByRole("button", { name: "Actions for Karim" }));
    await screen.findByRole("menuitem", { name: "Edit" });
    expect(screen.queryByRole("menuitem", { name: "Mark inactive" })).toBeNull();
  });

  it("shows an empty list, and the server's refusal as sent", async () => {
    signIn("admin");
    fakeProgram({ MakeGetRequest: () => ({ status: 200, data: { staff: [] } }) });
    renderAt("/manager/staff", <StaffPage />);
    await screen.findByTestId("staff-empty");
    cleanup();
    fakeProgram({ MakeGetRequest: () => ({ status: 403, error: "You don't have access to this" }) });
    renderAt("/manager/staff", <StaffPage />);
    await within(await screen.findByTestId("staff-error")).findByText("You don't have access to this");
  });

  it("checks the form before sending: a 2-letter user name sends nothing", async () => {
    signIn("admin");
    const program = fakeProgram({ MakeGetRequest: () => ({ status: 200, data: { staff: [], roles: [] } }), MakePostRequest: () => ({ status: 200, data: {} }) });
    renderAt("/manager/staff", <StaffPage />);
    await screen.findByTestId("staff-empty");
    fireEvent.click(screen.getByRole("button", { name: "Add staff member" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText(/^Full name/), { target: { value: "Yacine" } });
    fireEvent.change(within(dialog).getByLabelText(/^Username/), { target: { value: "ya" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await within(dialog).findByTestId("staff-form-error");
    expect(within(dialog).getByTestId("staff-form-error").textContent).toBe("Username must be at least 3 characters");
    expect(program.called("MakePostRequest")).toHaveLength(0);
  }, 30000);
});
