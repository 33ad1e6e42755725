// @vitest-environment jsdom
import { cleanup, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { localDay } from "../appointments/model";
import { DashboardPage } from "./DashboardPage";

// Pages render slowly in jsdom on a busy machine.

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kToday = localDay();
const kMe = "0190a0b0-0000-7000-8000-0000000000d1";

// A clinic with one visit today, one open consultation of the signed-in doctor, one
// pending result, a drug catalogue and one service.
const kAnswers: Record<string, () => unknown> = {
  "appointments/day": () => ({
    status: 200,
    data: {
      day: kToday,
      scheduled: [{ uuid: "a1", patientUuid: "p1", practitionerUuid: kMe, scheduledAt: `${kToday}T09:30:00`, status: "scheduled", visitType: "consultation", createdAt: `${kToday}T07:00:00`, patientName: "Bénard Hélène", expectedAmount: 0, amountPaid: 0 }],
      walkIns: [],
      stats: { total: 1, scheduled: 1, arrived: 0, inConsultation: 0, done: 0, noShow: 0, cancelled: 0, walkIns: 0 },
    },
  }),
  "practitioners/me": () => ({ status: 200, data: { uuid: kMe, fullName: "Dr Salima Ouali" } }),
  "practitioners/list": () => ({ status: 200, data: { practitioners: [] } }),
  "consultations/list": () => ({
    status: 200,
    data: [{ uuid: "c1", patientUuid: "p2", patientName: "Haddad Karim", practitionerUuid: kMe, appointmentStatus: "in_consultation", consultationDate: kToday, createdAt: `${kToday}T08:00:00` }],
  }),
  "lab-requests/results": () => ({ status: 200, data: { items: [{ uuid: "l1", name: "Glycémie", patientName: "Saadi Nour", createdAt: `${kToday}T08:10:00` }], pagination: { total: 1 } } }),
  "drugs/stats": () => ({ status: 200, data: { total: 5000 } }),
  "services/list": () => ({ status: 200, data: { services: [{ uuid: "s1" }], pagination: { total: 1 } } }),
  "payments/revenue-summary": () => ({ status: 200, data: {} }),
};

const kCards: Record<string, { testId: string; shows: string }> = {
  "appointments/day": { testId: "dashboard-today", shows: "Bénard Hélène" },
  "consultations/list": { testId: "dashboard-clinical", shows: "Haddad Karim" },
  "lab-requests/results": { testId: "dashboard-labs", shows: "Saadi Nour · Glycémie" },
};

function serve(fail: string | null, over: Record<string, () => unknown> = {}) {
  const gets: string[] = [];
  const program = fakeProgram({
    MakeGetRequest: (url) => {
      const path = route(url).split("?")[0];
      gets.push(route(url));
      if (path === fail) return { status: 500, error: `${path} is down` };
      return (over[path] ?? kAnswers[path] ?? (() => ({ status: 404, error: `unexpected ${path}` })))();
    },
    ListBackupRuns: () => ({ success: true, data: [] }),
  });
  return { gets, program };
}

beforeEach(() => {
  stationStore.set({
    stationIsServer: true,
    isServerRunning: true,
    server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true },
  });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 3, uuid: "e3", username: "salima.doctor", employeeNumber: 3, fullName: "Dr Salima Ouali", role: { id: 4, name: "doctor", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
});
afterEach(cleanup);

describe("each card loads and fails on its own", () => {
  it.each(Object.keys(kCards))("a failing %s shows its error in its card only", async (failing) => {
    serve(failing);
    renderAt("/doctor/dashboard", <DashboardPage />);
    const card = await screen.findByTestId(kCards[failing].testId);
    await within(card).findByText(`${failing} is down`, undefined, { timeout: 10000 });
    for (const [path, other] of Object.entries(kCards)) {
      if (path === failing) continue;
      await within(screen.getByTestId(other.testId)).findByText(other.shows, undefined, { timeout: 10000 });
    }
  });
});

// No drug, no service, and no practitioner profile of one's own.
const kFreshClinic = {
  "practitioners/me": () => ({ status: 404, error: "Practitioner not found" }),
  "drugs/stats": () => ({ status: 200, data: { total: 0 } }),
  "services/list": () => ({ status: 200, data: { services: [], pagination: { total: 0 } } }),
};

describe("a fresh clinic", () => {
  it("shows the three reminders, asks for the doctor's own consultations, and an empty backup history", async () => {
    const { gets, program } = serve(null, kFreshClinic);
    renderAt("/doctor/dashboard", <DashboardPage />);
    const reminders = await screen.findByTestId("dashboard-reminders");
    await within(reminders).findByText("Complete the practitioner profile", undefined, { timeout: 10000 });
    expect(within(reminders).getAllByTestId("dashboard-reminder").map((r) => r.querySelector("p")?.textContent)).toEqual([
      "Add drugs to the catalogue",
      "Add billable services",
      "Complete the practitioner profile",
    ]);
    await within(screen.getByTestId("dashboard-clinical")).findByText("Link your practitioner profile to see your clinical follow-ups.");
    // The server station's program lists its backups; a fresh clinic has none.
    await within(screen.getByTestId("dashboard-backups")).findByText("No backup yet");
    expect(program.called("ListBackupRuns").length).toBeGreaterThan(0);
    // Without a profile there is nothing of one's own to list.
    expect(gets.some((g) => g.startsWith("consultations/list"))).toBe(false);
  });

  it("tells an assistant without a profile nothing of practitioner profiles", async () => {
    sessionStore.set((s) => ({ user: { ...s.user!, role: { id: 3, name: "assistant", created_at: "" } } }));
    serve(null, kFreshClinic);
    renderAt("/assistant/dashboard", <DashboardPage />);
    const reminders = await screen.findByTestId("dashboard-reminders");
    await within(reminders).findByText("Add billable services", undefined, { timeout: 10000 });
    expect(within(reminders).queryByText("Complete the practitioner profile")).toBeNull();
    expect(screen.queryByTestId("dashboard-clinical")).toBeNull();
  });

  it("lists the doctor's own latest consultations once the profile is known", async () => {
    const { gets } = serve(null);
    renderAt("/doctor/dashboard", <DashboardPage />);
    await within(await screen.findByTestId("dashboard-clinical")).findByText("Haddad Karim", undefined, { timeout: 10000 });
    const asked = gets.filter((g) => g.startsWith("consultations/list"));
    expect(asked).toEqual([`consultations/list?practitionerUuid=${kMe}&limit=100`]);
  });
});
