// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { newLine } from "./model";
import { PrescriptionForm } from "./PrescriptionForm";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kPageTimeout = 30000;

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "salima", employeeNumber: 1, fullName: "Dr S", role: { id: 1, name: "doctor", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
});
afterEach(cleanup);

function program(posts: Record<string, { status: number; data?: unknown; error?: string }>) {
  const sent: string[] = [];
  fakeProgram({
    MakeGetRequest: (url) => {
      if (route(url).startsWith("prescriptions/quick-picks")) return { status: 200, data: { drugs: [] } };
      return { status: 200, data: [] };
    },
    MakePostRequest: (url, body) => {
      sent.push(`${route(url)} ${JSON.stringify(body)}`);
      return posts[route(url)] ?? { status: 200, data: [] };
    },
  });
  return sent;
}

const target = { consultationUuid: "c1", patientUuid: "p1" };
const warfarine = { ...newLine(), dci: "warfarine", dose: "1 cp" };

function typeLine(dci: string, dose: string) {
  const editor = screen.getByTestId("line-editor");
  fireEvent.change(within(editor).getByRole("textbox", { name: "Molecule (DCI)" }), { target: { value: dci } });
  fireEvent.change(within(editor).getByRole("textbox", { name: "Dose" }), { target: { value: dose } });
  fireEvent.click(screen.getByRole("button", { name: "Add to prescription" }));
}

describe("the prescription form", () => {
  it(
    "refuses a save without lines before any call",
    async () => {
      const sent = program({});
      renderAt("/doctor/consultations", <PrescriptionForm target={target} onSaved={() => undefined} />);
      fireEvent.click(screen.getByRole("button", { name: "Save prescription" }));
      await within(await screen.findByTestId("prescription-error")).findByText("Add at least one drug");
      expect(sent).toEqual([]);
    },
    kPageTimeout,
  );

  it(
    "shows which check failed, and adds the line only once confirmed",
    async () => {
      const sent = program({ "drugs/check-interactions": { status: 400, error: "interaction data is not loaded" } });
      renderAt("/doctor/consultations", <PrescriptionForm target={target} start={{ items: [warfarine] }} onSaved={() => undefined} />);
      typeLine("ibuprofène", "1 cp");
      const review = await screen.findByTestId("review-body");
      expect(within(review).getByTestId("review-drug").textContent).toBe("ibuprofène");
      within(review).getByText("The interaction check failed");
      within(review).getByText("interaction data is not loaded");
      expect(screen.getAllByTestId("draft-line")).toHaveLength(1);
      expect(sent.find((s) => s.startsWith("drugs/check-interactions"))).toContain('"otherDrugs":[{"key":"line-0","dci":"warfarine"}]');
      fireEvent.click(within(review).getByRole("button", { name: "Prescribe anyway" }));
      await waitFor(() => expect(screen.getAllByTestId("draft-line")).toHaveLength(2));
    },
    kPageTimeout,
  );

  it(
    "adds a line without warnings at once, and refuses one without dose",
    async () => {
      program({});
      renderAt("/doctor/consultations", <PrescriptionForm target={target} onSaved={() => undefined} />);
      typeLine("amoxicilline", "");
      await within(await screen.findByTestId("line-error")).findByText("Enter the dose to take at each intake");
      typeLine("amoxicilline", "1 gél");
      await waitFor(() => expect(screen.getAllByTestId("draft-line")).toHaveLength(1));
      expect(screen.queryByTestId("review-body")).toBeNull();
      expect(screen.getByTestId("draft-line-posology").textContent).toBe("1 gél -> 1 fois / jour -> Durée : 7 jours");
    },
    kPageTimeout,
  );
});
