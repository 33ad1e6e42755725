// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { addDays, localDay } from "../consultations/model";
import { newLine } from "./model";
import { prescriptionListStore, PrescriptionsPage } from "./PrescriptionsPage";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kPageTimeout = 30000;

const stored = {
  id: 1,
  uuid: "r1",
  consultationUuid: "c1",
  patientUuid: "p1",
  practitionerUuid: "d1",
  ordonnanceNumber: "ORD-2026-0001",
  prescribedAt: "2026-12-16",
  isVoided: false,
  createdAt: "2026-12-16T09:00:00Z",
  patientFirstName: "Nadia",
  patientLastName: "Saïdi",
  items: [
    { uuid: "i1", ...newLine(), dci: "warfarine", dose: "1 cp" },
    { uuid: "i2", ...newLine(), dci: "paracétamol", dose: "1 cp" },
  ],
};
const summary = { ...stored, items: undefined, itemCount: 2 };

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "salima", employeeNumber: 1, fullName: "Dr S", role: { id: 1, name: "doctor", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  prescriptionListStore.set({ search: "", from: addDays(localDay(), -30), to: localDay(), includeVoided: true, page: 1 });
});
afterEach(cleanup);

describe("the prescriptions page", () => {
  it(
    "asks for the dates shown, and a void with its reason replaces the row",
    async () => {
      const gets: string[] = [];
      const posts: string[] = [];
      fakeProgram({
        MakeGetRequest: (url) => {
          gets.push(route(url));
          if (route(url).startsWith("prescriptions/list")) return { status: 200, data: { prescriptions: [summary], pagination: { totalPages: 1 } } };
          if (route(url) === "prescriptions/r1") return { status: 200, data: stored };
          return { status: 404, error: "not found" };
        },
        MakePostRequest: (url, body) => {
          posts.push(`${route(url)} ${JSON.stringify(body)}`);
          return { status: 200, data: { ...stored, isVoided: true, voidReason: "Erreur" } };
        },
      });
      renderAt("/doctor/prescriptions", <PrescriptionsPage />);
      const row = await screen.findByTestId("prescription-row");
      expect(gets).toContain(
        `prescriptions/list?patientUuid=&consultationUuid=&search=&includeVoided=true&from=${addDays(localDay(), -30)}&to=${localDay()}&page=1&perPage=50`,
      );
      fireEvent.click(within(row).getByTestId("prescription-row-patient"));
      const sheet = await screen.findByTestId("prescription-details");
      expect(within(sheet).getAllByTestId("prescription-line")).toHaveLength(2);
      fireEvent.click(within(sheet).getByRole("button", { name: "Void" }));
      const voiding = await screen.findByTestId("void-dialog");
      // The dialog's frame is there before its content has opened.
      fireEvent.change(await within(voiding).findByRole("textbox", { name: "Void reason" }), { target: { value: " Erreur " } });
      fireEvent.click(within(voiding).getByRole("button", { name: "Void" }));
      await waitFor(() => expect(screen.getByTestId("prescription-row").getAttribute("data-voided")).toBe("true"));
      expect(posts).toEqual(['prescriptions/r1/void {"reason":"Erreur"}']);
      await within(screen.getByTestId("prescription-details")).findByTestId("prescription-voided");
    },
    kPageTimeout,
  );

  it(
    "shows the list's refusal as sent",
    async () => {
      fakeProgram({ MakeGetRequest: () => ({ status: 400, error: "database is locked" }) });
      renderAt("/doctor/prescriptions", <PrescriptionsPage />);
      await within(await screen.findByTestId("prescriptions-error")).findByText("database is locked");
    },
    kPageTimeout,
  );
});
