// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { WaitlistPage } from "./WaitlistPage";

// Pages render slowly in jsdom on a busy machine.

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kTimeout = { timeout: 30000 };

const entry = (uuid: string, patientName: string, over: Record<string, unknown> = {}) => ({
  uuid,
  patientUuid: `p-${uuid}`,
  priority: "routine",
  status: "waiting",
  visitType: "consultation",
  preferredPeriod: "any",
  contactAttempts: 0,
  createdAt: "2026-12-10T08:00:00Z",
  patientName,
  daysWaiting: 6,
  ...over,
});

const kStats = { total: 2, waiting: 1, contacted: 0, scheduled: 1, cancelled: 0, urgentOpen: 1, longestWaitDays: 6 };

function serve(opts: { slot?: unknown } = {}) {
  const gets: string[] = [];
  const posts: { path: string; body: unknown }[] = [];
  fakeProgram({
    MakeGetRequest: (url) => {
      const path = route(url);
      gets.push(path);
      if (path.startsWith("waitlist/board"))
        return {
          status: 200,
          data: {
            entries: [
              entry("w1", "Bénard Hélène", { priority: "urgent", status: "contacted", contactAttempts: 2, reason: "Douleur" }),
              entry("w2", "Haddad Karim", { status: "scheduled", appointmentUuid: "a9", appointmentScheduledAt: "2026-12-17T09:00:00Z" }),
            ],
            stats: kStats,
          },
        };
      if (path.startsWith("practitioners/list")) return { status: 200, data: { practitioners: [] } };
      return { status: 404, error: `unexpected ${path}` };
    },
    MakePostRequest: (url, body) => {
      const path = route(url);
      posts.push({ path, body });
      if (path === "appointments/check-slot") return { status: 200, data: opts.slot ?? { count: 0, windowStart: "", windowEnd: "", appointments: [] } };
      if (path === "waitlist/schedule") return { status: 200, message: "Appointment booked successfully", data: {} };
      return { status: 404, error: `unexpected ${path}` };
    },
  });
  return { gets, posts };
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

const card = async (name: string) => (await screen.findAllByTestId("waitlist-entry", undefined, kTimeout)).find((e) => e.textContent?.includes(name))!;

describe("the board", () => {
  it("offers booking only to an entry without an appointment, and shows attempts and days waiting", async () => {
    serve();
    renderAt("/manager/appointments/waitlist", <WaitlistPage />);
    const helene = await card("Bénard Hélène");
    const karim = await card("Haddad Karim");
    expect(within(helene).getByTestId("waitlist-attempts").textContent).toBe("Contact attempts: 2");
    expect(within(helene).getByTestId("waitlist-days").textContent).toBe("Days waiting: 6");
    expect(within(helene).queryByRole("button", { name: "Book" })).not.toBeNull();
    expect(within(karim).queryByRole("button", { name: "Book" })).toBeNull();
  });

  it("asks the server again with the urgent filter", async () => {
    const { gets } = serve();
    renderAt("/manager/appointments/waitlist", <WaitlistPage />);
    await card("Bénard Hélène");
    fireEvent.click(screen.getByLabelText("Urgent only"));
    await waitFor(() => expect(gets).toContain("waitlist/board?priority=urgent"), kTimeout);
  });
});

describe("booking an entry", () => {
  const book = async () => {
    renderAt("/manager/appointments/waitlist", <WaitlistPage />);
    fireEvent.click(within(await card("Bénard Hélène")).getByRole("button", { name: "Book" }));
    const dialog = await screen.findByTestId("waitlist-booking", undefined, kTimeout);
    fireEvent.change(within(dialog).getByLabelText(/Date and time/), { target: { value: "18/12/2026" } });
    fireEvent.change(within(dialog).getByTestId("datetime-time"), { target: { value: "10:30" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Book" }));
    return dialog;
  };

  it("checks the slot first, then books a free time", async () => {
    const { posts } = serve();
    await book();
    await waitFor(() => expect(posts.map((p) => p.path)).toEqual(["appointments/check-slot", "waitlist/schedule"]), kTimeout);
    expect(posts[1].body).toMatchObject({ uuid: "w1", scheduledAt: new Date("2026-12-18T10:30").toISOString(), visitType: "consultation", notes: "Douleur" });
  });

  it("shows the visits found at that time and books only when asked again", async () => {
    const taken = { count: 1, windowStart: "2026-12-18T10:15:00Z", windowEnd: "2026-12-18T10:45:00Z", appointments: [{ uuid: "a1", patientName: "Saadi Nour", status: "scheduled", scheduledAt: "2026-12-18T10:30:00Z" }] };
    const { posts } = serve({ slot: taken });
    const dialog = await book();
    await within(dialog).findByTestId("slot-warning", undefined, kTimeout);
    expect(posts.map((p) => p.path)).toEqual(["appointments/check-slot"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Book anyway" }));
    await waitFor(() => expect(posts.map((p) => p.path)).toEqual(["appointments/check-slot", "waitlist/schedule"]), kTimeout);
  });
});
