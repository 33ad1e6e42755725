// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { ConsultationSheet } from "./ConsultationSheet";
import type { OpenRequest } from "./ConsultationEditor";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const stored = {
  uuid: "c1",
  patientUuid: "p1",
  appointmentUuid: "a1",
  practitionerUuid: "d1",
  consultationDate: "2026-12-16",
  motif: "Toux",
  patientName: "Bénard Hélène",
  appointmentStatus: "in_consultation",
};

function signIn(role: string) {
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "u", employeeNumber: 1, fullName: "U", role: { id: 1, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  signIn("doctor");
});
afterEach(cleanup);

// Page renders are slow in jsdom on a busy machine.
const kPageTimeout = 30000;

function Host({ request, closed }: { request: OpenRequest; closed: () => void }) {
  const [open, setOpen] = useState<OpenRequest | null>(request);
  return (
    <ConsultationSheet
      request={open}
      onClose={() => {
        setOpen(null);
        closed();
      }}
    />
  );
}

function program(posts: { path: string; body: unknown }[] = [], gets: string[] = []) {
  return fakeProgram({
    MakeGetRequest: (url) => {
      gets.push(route(url));
      if (route(url) === "consultations/c1") return { status: 200, data: stored };
      if (route(url).startsWith("consultations/by-appointment/")) return { status: 404, error: "not found" };
      if (route(url).startsWith("consultation-attachments/by-consultation/")) return { status: 200, data: [] };
      return { status: 404, error: "not found" };
    },
    MakePostRequest: (url, body) => {
      posts.push({ path: route(url), body });
      return { status: 200, data: { ...stored, ...(body as object), appointmentStatus: (body as { completeVisit?: boolean }).completeVisit ? "done" : "in_consultation" } };
    },
  });
}

const motif = () => screen.getByRole("textbox", { name: "Motif" });
const closeSheet = () => fireEvent.click(within(screen.getByTestId("consultation-sheet")).getAllByRole("button", { name: "Close" })[0]);

describe("the consultation sheet", () => {
  it("closes at once when nothing changed", async () => {
    program();
    let closed = 0;
    renderAt("/doctor/patients", <Host request={{ uuid: "c1" }} closed={() => closed++} />);
    await screen.findByDisplayValue("Toux");
    closeSheet();
    await waitFor(() => expect(closed).toBe(1));
    expect(screen.queryByText("Unsaved consultation changes")).toBeNull();
  }, kPageTimeout);

  it("asks before closing with a change: keeping it keeps the typing, leaving drops it", async () => {
    program();
    let closed = 0;
    renderAt("/doctor/patients", <Host request={{ uuid: "c1" }} closed={() => closed++} />);
    await screen.findByDisplayValue("Toux");
    fireEvent.change(motif(), { target: { value: "Toux sèche" } });
    closeSheet();
    await screen.findByText("Unsaved consultation changes");
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    await waitFor(() => expect(screen.queryByText("Unsaved consultation changes")).toBeNull());
    expect(motif()).toHaveProperty("value", "Toux sèche");
    expect(closed).toBe(0);

    closeSheet();
    fireEvent.click(await screen.findByRole("button", { name: "Leave without saving" }));
    await waitFor(() => expect(closed).toBe(1));
  }, kPageTimeout);

  it("saves, then closes without a question; save and complete alone sends completeVisit", async () => {
    const posts: { path: string; body: unknown }[] = [];
    program(posts);
    let closed = 0;
    renderAt("/doctor/patients", <Host request={{ uuid: "c1" }} closed={() => closed++} />);
    await screen.findByDisplayValue("Toux");
    fireEvent.change(screen.getByRole("textbox", { name: "Diagnosis" }), { target: { value: "Bronchite" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("A consultation stays editable after it is saved.");
    await waitFor(() => expect(screen.queryByTestId("consultation-dirty")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Save and complete visit" }));
    await waitFor(() => expect(posts).toHaveLength(2));
    expect(posts.map((p) => (p.body as { completeVisit?: boolean }).completeVisit)).toEqual([undefined, true]);
    // The visit is done: completing is no longer offered.
    await waitFor(() => expect(screen.queryByRole("button", { name: "Save and complete visit" })).toBeNull());
    closeSheet();
    await waitFor(() => expect(closed).toBe(1));
  }, kPageTimeout);

  it("keeps a save whose payment failed, says so, and saves it again on request", async () => {
    const posts: { path: string; body: unknown }[] = [];
    const warning = "Consultation saved, but failed to prepare its payment";
    fakeProgram({
      MakeGetRequest: (url) => {
        if (route(url) === "consultations/c1") return { status: 200, data: stored };
        if (route(url).startsWith("consultation-attachments/by-consultation/")) return { status: 200, data: [] };
        return { status: 404, error: "not found" };
      },
      MakePostRequest: (url, body) => {
        posts.push({ path: route(url), body });
        const saved = { status: 200, data: { ...stored, ...(body as object) } };
        return posts.length === 1 ? { ...saved, warning } : saved;
      },
    });
    renderAt("/doctor/patients", <Host request={{ uuid: "c1" }} closed={() => undefined} />);
    await screen.findByDisplayValue("Toux");
    fireEvent.change(motif(), { target: { value: "Toux sèche" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect((await screen.findByTestId("consultation-warning")).textContent).toContain(warning);
    // The save stands: the form is no longer changed.
    await waitFor(() => expect(screen.queryByTestId("consultation-dirty")).toBeNull());
    fireEvent.click(screen.getByTestId("consultation-warning-retry"));
    await waitFor(() => expect(posts).toHaveLength(2));
    expect(posts[1].body).toEqual(posts[0].body);
    await waitFor(() => expect(screen.queryByTestId("consultation-warning")).toBeNull());
  }, kPageTimeout);

  it("opens a visit without a consultation as a new one for it", async () => {
    const gets: string[] = [];
    const posts: { path: string; body: unknown }[] = [];
    program(posts, gets);
    renderAt("/doctor/patients", <Host request={{ appointmentUuid: "a9", patientUuid: "p9", patientName: "Saïdi Karim" }} closed={() => undefined} />);
    await screen.findByText("New consultation");
    // The visit's consultation, and the patient whose allergies head the editor.
    expect(gets.filter((g) => g.startsWith("consultations/"))).toEqual(["consultations/by-appointment/a9"]);
    fireEvent.change(motif(), { target: { value: "Fièvre" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(posts).toHaveLength(1));
    expect(posts[0].body).toMatchObject({ patientUuid: "p9", appointmentUuid: "a9", motif: "Fièvre" });
    expect((posts[0].body as { uuid?: string }).uuid).toBeUndefined();
  }, kPageTimeout);

  it("is read-only for an assistant: no save, no file to add, and closing never asks", async () => {
    signIn("assistant");
    const posts: { path: string; body: unknown }[] = [];
    program(posts);
    let closed = 0;
    renderAt("/assistant/appointments/check-in", <Host request={{ uuid: "c1" }} closed={() => closed++} />);
    await screen.findByDisplayValue("Toux");
    expect(motif()).toHaveProperty("readOnly", true);
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Attach a file" })).toBeNull();
    fireEvent.change(motif(), { target: { value: "typed anyway" } });
    closeSheet();
    await waitFor(() => expect(closed).toBe(1));
    expect(posts).toHaveLength(0);
  }, kPageTimeout);

  it("shows the server's refusal to read the consultation as sent", async () => {
    fakeProgram({ MakeGetRequest: () => ({ status: 500, error: "database is locked" }) });
    renderAt("/doctor/patients", <Host request={{ uuid: "c1" }} closed={() => undefined} />);
    await within(await screen.findByTestId("consultation-load-error")).findByText("database is locked");
  }, kPageTimeout);
});
