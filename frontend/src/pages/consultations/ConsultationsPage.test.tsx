// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { entityKey } from "../../live/entities";
import { queryClient } from "../../state/queryClient";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { addDays, localDay } from "./model";
import { consultationsStore, ConsultationsPage } from "./ConsultationsPage";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const visit = (uuid: string, status: string, practitionerUuid: string, patientName: string) => ({
  uuid,
  status,
  practitionerUuid,
  patientName,
  patientUuid: `p-${uuid}`,
  arrivedAt: "2026-12-16T08:00:00Z",
  createdAt: "2026-12-16T07:00:00Z",
  visitType: "consultation",
});

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "salima", employeeNumber: 1, fullName: "Dr S", role: { id: 1, name: "doctor", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  queryClient.setQueryData(entityKey("myPractitioner"), { uuid: "d1", fullName: "Dr S" });
  queryClient.setQueryData(entityKey("practitioners"), [{ uuid: "d1", fullName: "Dr S" }, { uuid: "d2", fullName: "Dr K" }]);
  consultationsStore.set({ tab: "workspace", open: null, practitionerUuid: null, search: "", from: addDays(localDay(), -30), to: localDay(), historyPractitioner: null });
});
afterEach(cleanup);

// Page renders are slow in jsdom on a busy machine.
const kPageTimeout = 30000;

describe("the consultations page", () => {
  it("shows no consultation open, an empty waiting room, and the history's refusal as sent", async () => {
    const gets: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        gets.push(route(url));
        if (route(url).startsWith("appointments/day")) return { status: 200, data: { day: localDay(), scheduled: [visit("a2", "arrived", "d2", "Autre Patient")], walkIns: [] } };
        return { status: 500, error: "database is locked" };
      },
    });
    renderAt("/doctor/consultations", <ConsultationsPage />);
    await screen.findByText("No consultation open");
    await screen.findByTestId("waiting-empty");
    expect(gets).toContain(`appointments/day?day=${localDay()}`);
    // The doctor's own profile: practitioners/active is not asked.
    expect(gets.some((g) => g.startsWith("practitioners/active"))).toBe(false);

    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    await within(await screen.findByTestId("history-error")).findByText("database is locked");
    expect(gets).toContain(`consultations/list?patientUuid=&appointmentUuid=&practitionerUuid=&from=${addDays(localDay(), -30)}&to=${localDay()}&search=&limit=0`);
  }, kPageTimeout);

  it("takes a checked-in patient: the visit moves to in consultation, then its consultation opens", async () => {
    const calls: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        calls.push(`GET ${route(url)}`);
        if (route(url).startsWith("appointments/day")) return { status: 200, data: { day: localDay(), scheduled: [visit("a1", "arrived", "d1", "Bénard Hélène")], walkIns: [] } };
        if (route(url) === "consultations/by-appointment/a1") return { status: 404, error: "not found" };
        return { status: 200, data: [] };
      },
      MakePostRequest: (url, body) => {
        calls.push(`POST ${route(url)} ${JSON.stringify(body)}`);
        if (route(url) === "consultations/upsert") {
          return { status: 200, data: { ...(body as object), uuid: "c9", consultationDate: localDay(), patientName: "Bénard Hélène", appointmentStatus: "in_consultation" } };
        }
        return { status: 200, data: { ...visit("a1", "in_consultation", "d1", "Bénard Hélène") } };
      },
    });
    renderAt("/doctor/consultations", <ConsultationsPage />);
    const row = await screen.findByTestId("waiting-row");
    fireEvent.click(within(row).getByRole("button", { name: "Start Consultation" }));
    await screen.findByText("New consultation");
    expect(screen.getByTestId("consultation-patient").textContent).toBe("Bénard Hélène");
    const move = calls.findIndex((c) => c.startsWith("POST appointments/status"));
    expect(calls[move]).toBe(`POST appointments/status {"uuid":"a1","status":"in_consultation"}`);
    expect(calls.indexOf("GET consultations/by-appointment/a1")).toBeGreaterThan(move);

    // Saved, the answer is the open consultation: the workspace reads nothing again.
    fireEvent.change(screen.getByRole("textbox", { name: "Motif" }), { target: { value: "Fièvre" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("A consultation stays editable after it is saved.");
    expect(consultationsStore.get().open?.uuid).toBe("c9");
    expect(screen.getByDisplayValue("Fièvre")).toBeTruthy();
    expect(calls.filter((c) => c.startsWith("GET consultations/") && !c.startsWith("GET consultations/list"))).toEqual(["GET consultations/by-appointment/a1"]);
  }, kPageTimeout);

  it("asks before another consultation takes the place of a changed one", async () => {
    const stored = (uuid: string, motif: string) => ({ uuid, patientUuid: "p1", consultationDate: localDay(), motif, patientName: `Patient ${uuid}` });
    fakeProgram({
      MakeGetRequest: (url) => {
        const r = route(url);
        if (r.startsWith("appointments/day")) return { status: 200, data: { day: localDay(), scheduled: [], walkIns: [] } };
        if (r.startsWith("consultations/list")) return { status: 200, data: [stored("c1", "Toux"), stored("c2", "Fièvre")] };
        if (r === "consultations/c1") return { status: 200, data: stored("c1", "Toux") };
        if (r === "consultations/c2") return { status: 200, data: stored("c2", "Fièvre") };
        return { status: 200, data: [] };
      },
    });
    renderAt("/doctor/consultations", <ConsultationsPage />);
    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    fireEvent.click((await screen.findAllByTestId("history-row"))[0]);
    const motif = await screen.findByDisplayValue("Toux");
    fireEvent.change(motif, { target: { value: "Toux grasse" } });

    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    fireEvent.click(screen.getAllByTestId("history-row")[1]);
    fireEvent.click(await screen.findByRole("button", { name: "Keep editing" }));
    await waitFor(() => expect(consultationsStore.get().open?.uuid).toBe("c1"));
    expect(screen.getByDisplayValue("Toux grasse")).toBeTruthy();

    fireEvent.click(screen.getAllByTestId("history-row")[1]);
    fireEvent.click(await screen.findByRole("button", { name: "Leave without saving" }));
    await screen.findByDisplayValue("Fièvre");
    expect(consultationsStore.get().open?.uuid).toBe("c2");
  }, kPageTimeout);
});
