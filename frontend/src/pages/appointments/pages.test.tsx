// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { AppointmentsPage } from "./AppointmentsPage";
import { CheckInPage } from "./CheckInPage";
import { localDay } from "./model";
import { kNeedsServices } from "./statusFlow";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kToday = localDay();

const visit = (uuid: string, patientName: string, status: string, at: string) => ({
  uuid,
  patientUuid: `p-${uuid}`,
  practitionerUuid: "dr1",
  scheduledAt: `${kToday}T${at}:00`,
  status,
  visitType: "consultation",
  createdAt: `${kToday}T07:00:00`,
  patientName,
  expectedAmount: 0,
  amountPaid: 0,
});
const board = (scheduled: unknown[], walkIns: unknown[] = []) => ({
  status: 200,
  data: { day: kToday, scheduled, walkIns, stats: { total: scheduled.length + walkIns.length, scheduled: 0, arrived: 0, inConsultation: 0, done: 0, noShow: 0, cancelled: 0, walkIns: walkIns.length } },
});

// Answers the reads every front-desk page makes besides the board.
function reads(url: unknown, dayAnswer: () => unknown) {
  const path = route(url);
  if (path.startsWith("appointments/day")) return dayAnswer();
  if (path.startsWith("practitioners/list")) return { status: 200, data: { practitioners: [] } };
  if (path.startsWith("practitioners/me")) return { status: 404, error: "Practitioner not found" };
  if (path.startsWith("visit-services/by-appointment/")) return { status: 200, data: { items: [], total: 0 } };
  if (path.startsWith("services/list")) return { status: 200, data: { services: [] } };
  if (path.startsWith("patients/list")) return { status: 200, data: { patients: [] } };
  return { status: 404, error: `unexpected ${path}` };
}

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "m1", username: "nadia", employeeNumber: 2, fullName: "Nadia K.", role: { id: 2, name: "manager", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
});
afterEach(cleanup);

// Dialogs are slow to render in jsdom on a busy machine.
const kDialogTimeout = 30000;

describe("the day's list", () => {
  it("asks for today's board and shows the server's refusal as sent", async () => {
    const gets: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        gets.push(route(url));
        return reads(url, () => ({ status: 500, error: "database is locked" }));
      },
    });
    renderAt("/manager/appointments", <AppointmentsPage />);
    await within(await screen.findByTestId("day-list-error")).findByText("database is locked");
    expect(gets).toContain(`appointments/day?day=${kToday}`);
  });

  it("says so when the day has no visit", async () => {
    fakeProgram({ MakeGetRequest: (url) => reads(url, () => board([])) });
    renderAt("/manager/appointments", <AppointmentsPage />);
    await screen.findByText("No appointments this day");
  });

  it("lists the visits in desk order with their time", async () => {
    fakeProgram({
      MakeGetRequest: (url) => reads(url, () => board([visit("a1", "Haddad Karim", "scheduled", "09:30"), visit("a2", "Bénard Hélène", "arrived", "10:15")])),
    });
    renderAt("/manager/appointments", <AppointmentsPage />);
    await screen.findByText("Haddad Karim");
    expect(screen.getAllByTestId("row-patient").map((n) => n.textContent)).toEqual(["Bénard Hélène", "Haddad Karim"]);
    expect(screen.getAllByTestId("row-time").map((n) => n.textContent)).toEqual(["10:15", "09:30"]);
  });
});

describe("the payment of a visit on the day's list", () => {
  // A visit whose consultation was saved while its bill could not be prepared has no
  // payment: the desk is told so, not shown a failure, and offered no step to record.
  it.each([
    ["an empty list", { payments: [] }],
    ["no list", { payments: null }],
  ])("says the visit has no bill yet on %s", async (_name, data) => {
    fakeProgram({
      MakeGetRequest: (url) => {
        if (route(url).startsWith("payments/list")) return { status: 200, data };
        return reads(url, () => board([visit("a1", "Haddad Karim", "in_consultation", "09:30")]));
      },
    });
    renderAt("/manager/appointments", <AppointmentsPage />);
    await screen.findByText("Haddad Karim");
    fireEvent.click(screen.getByRole("button", { name: "Record payment" }));
    const dialog = await screen.findByTestId("visit-payment-dialog");
    await within(dialog).findByText("No payment for this visit yet");
    expect(within(dialog).queryByTestId("payment-step-form")).toBeNull();
    expect(within(dialog).queryByTestId("visit-payment-error")).toBeNull();
  }, kDialogTimeout);
});

describe("the services prompt at check-in", () => {
  it.each([
    ["the second answer goes through", [{ status: 400, error: kNeedsServices }, { status: 200, message: "Appointment updated successfully", data: {} }], "Appointment updated successfully"],
    ["a second refusal is shown, with no second prompt", [{ status: 400, error: kNeedsServices }, { status: 400, error: kNeedsServices }], kNeedsServices],
  ])(
    "%s",
    async (_name, answers, shown) => {
      const posts: { path: string; body: unknown }[] = [];
      let prompts = 0;
      fakeProgram({
        MakeGetRequest: (url) => {
          if (route(url).startsWith("visit-services/by-appointment/a1")) prompts += 1;
          return reads(url, () => board([visit("a1", "Haddad Karim", "scheduled", "09:30")]));
        },
        MakePostRequest: (url, body) => {
          posts.push({ path: route(url), body });
          return answers.shift();
        },
      });
      renderAt("/manager/appointments/check-in", <CheckInPage />);
      const row = await screen.findByTestId("check-in-row");
      fireEvent.click(within(row).getByRole("button", { name: "Check In" }));
      const prompt = await screen.findByRole("dialog", {}, { timeout: 10000 });
      await within(prompt).findByText("No services on this visit yet");
      expect(posts).toHaveLength(1);
      fireEvent.click(within(prompt).getByRole("button", { name: "Done" }));
      await waitFor(() => expect(posts).toHaveLength(2));
      await (await screen.findAllByText(shown)).at(-1);
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull(), { timeout: 5000 });
      await new Promise((r) => setTimeout(r, 50));
      expect(prompts).toBe(1);
      expect(posts).toEqual([
        { path: "appointments/status", body: { uuid: "a1", status: "arrived" } },
        { path: "appointments/status", body: { uuid: "a1", status: "arrived" } },
      ]);
    },
    kDialogTimeout,
  );
});

describe("the appointment form", () => {
  it(
    "refuses a visit without a patient before sending anything",
    async () => {
      const program = fakeProgram({ MakeGetRequest: (url) => reads(url, () => board([])) });
      renderAt("/manager/appointments", <AppointmentsPage />);
      await screen.findByText("No appointments this day");
      fireEvent.click(screen.getByRole("button", { name: "New Appointment" }));
      const form = await screen.findByRole("dialog", {}, { timeout: 10000 });
      fireEvent.click(within(form).getByRole("button", { name: "Save" }));
      expect((await within(form).findAllByText("Patient is required")).length).toBeGreaterThan(0);
      expect(program.called("MakePostRequest")).toHaveLength(0);
    },
    kDialogTimeout,
  );
});
