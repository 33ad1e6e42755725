// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { LabRequestForm } from "../lab/LabRequestForm";
import { DocumentForm } from "./DocumentForm";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kTemplate = { uuid: "t1", docType: "certificate_general", name: "Certificat médical général", body: "Je certifie avoir examiné [PATIENT_LAST_NAME].", isDefault: true };
// Page renders are slow in jsdom on a busy machine.
const kTimeout = 30000;

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "u", employeeNumber: 1, fullName: "U", role: { id: 1, name: "doctor", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
});
afterEach(cleanup);

describe("the document form", () => {
  it("starts from the type's default template, shows the preview as text and leaves the unchanged body to the server", async () => {
    const posts: { path: string; body: Record<string, unknown> }[] = [];
    fakeProgram({
      MakeGetRequest: (url) => (route(url).startsWith("document-templates/list") ? { status: 200, data: [{ ...kTemplate, uuid: "t0", isDefault: false, name: "Autre" }, kTemplate] } : { status: 404, error: "not found" }),
      MakePostRequest: (url, body) => {
        posts.push({ path: route(url), body: body as Record<string, unknown> });
        if (route(url) === "documents/preview") return { status: 200, data: { body: "<b>Bénard</b> & co" } };
        return { status: 200, data: { uuid: "d1", documentNumber: "2820260000001", body: "x" } };
      },
    });
    renderAt("/doctor/consultations", <DocumentForm context={{ patientUuid: "p1", consultationUuid: "c1" }} />);
    await screen.findByDisplayValue(kTemplate.body, undefined, { timeout: kTimeout });
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    const preview = await screen.findByTestId("document-preview-body");
    expect(preview.textContent).toBe("<b>Bénard</b> & co");
    expect(preview.querySelector("b")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Issue document" }));
    await waitFor(() => expect(posts.map((p) => p.path)).toEqual(["documents/preview", "documents/create"]));
    expect(posts[1].body).toMatchObject({ patientUuid: "p1", consultationUuid: "c1", templateUuid: "t1", title: kTemplate.name });
    expect("body" in posts[1].body).toBe(false);
  }, kTimeout);

  it("keeps a title and body typed before the type's templates arrive, and sends them as typed", async () => {
    const posts: { path: string; body: Record<string, unknown> }[] = [];
    let deliver: (answer: unknown) => void = () => undefined;
    fakeProgram({
      MakeGetRequest: (url) =>
        route(url).startsWith("document-templates/list") ? new Promise((resolve) => (deliver = resolve)) : { status: 404, error: "not found" },
      MakePostRequest: (url, body) => {
        posts.push({ path: route(url), body: body as Record<string, unknown> });
        return { status: 200, data: { uuid: "d1", documentNumber: "2820260000001", body: "x" } };
      },
    });
    renderAt("/doctor/consultations", <DocumentForm context={{ patientUuid: "p1" }} />);
    const title = await screen.findByRole("textbox", { name: "Document title" }, { timeout: kTimeout });
    fireEvent.change(title, { target: { value: "Note de suivi" } });
    fireEvent.change(screen.getByTestId("document-body-input"), { target: { value: "Texte <b>libre</b>" } });
    deliver({ status: 200, data: [kTemplate] });
    await waitFor(() => expect(screen.getByTestId("document-body-input")).toHaveProperty("value", "Texte <b>libre</b>"));
    expect(screen.getByRole("textbox", { name: "Document title" })).toHaveProperty("value", "Note de suivi");
    fireEvent.click(screen.getByRole("button", { name: "Issue document" }));
    await waitFor(() => expect(posts.map((p) => p.path)).toEqual(["documents/create"]));
    expect(posts[0].body).toMatchObject({ title: "Note de suivi", body: "Texte <b>libre</b>" });
  }, kTimeout);

  it("refuses a blank preview body without calling the server", async () => {
    const posts: string[] = [];
    fakeProgram({
      MakeGetRequest: () => ({ status: 200, data: [] }),
      MakePostRequest: (url) => void posts.push(route(url)),
    });
    renderAt("/doctor/consultations", <DocumentForm context={{ patientUuid: "p1" }} />);
    fireEvent.click(await screen.findByRole("button", { name: "Preview" }, { timeout: kTimeout }));
    await screen.findByText("Body is required");
    expect(posts).toEqual([]);
  }, kTimeout);
});

describe("the laboratory request form", () => {
  it("shows the visit's requested analyses, offers only the others, and sends nothing without a pick", async () => {
    const posts: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        const path = route(url);
        if (path.startsWith("services/list"))
          return {
            status: 200,
            data: {
              services: [
                { uuid: "s1", name: "FNS", category: "analyse", isActive: true, metadata: { labPanel: "hematologie" } },
                { uuid: "s2", name: "CRP", category: "analyse", isActive: true, metadata: { labPanel: "inflammation" } },
              ],
              pagination: { totalPages: 1 },
            },
          };
        if (path === "lab-requests/appointments/a1/items") return { status: 200, data: [{ id: 1, uuid: "i1", labRequestUuid: "r1", serviceUuid: "s1", name: "FNS", category: "hematologie" }] };
        return { status: 404, error: "not found" };
      },
      MakePostRequest: (url) => void posts.push(route(url)),
    });
    renderAt("/doctor/consultations", <LabRequestForm context={{ patientUuid: "p1", appointmentUuid: "a1" }} />);
    await screen.findByRole("checkbox", { name: "CRP" }, { timeout: kTimeout });
    expect(screen.getAllByTestId("lab-already-item").map((b) => b.textContent)).toEqual(["FNS"]);
    expect(screen.queryByRole("checkbox", { name: "FNS" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Request analyses" }));
    await screen.findByText("Pick at least one analysis");
    expect(posts).toEqual([]);
  }, kTimeout);
});
