// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { DrugsPage, drugListStore } from "./DrugsPage";
import { emptyDrugFilter } from "./model";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kPageTimeout = 30000;
const stats = (total: number) => ({ total, active: total, notRenewed: 0, withdrawn: 0, manual: 0, retail: total, narcotics: 0, catalogEdition: "" });

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "salima", employeeNumber: 1, fullName: "Dr S", role: { id: 1, name: "doctor", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  drugListStore.set(emptyDrugFilter());
});
afterEach(cleanup);

describe("the drugs page", () => {
  it(
    "shows the list's refusal as sent, and the import's counts in place of the ones read",
    async () => {
      const posts: string[] = [];
      fakeProgram({
        MakeGetRequest: (url) => {
          if (route(url) === "drugs/stats") return { status: 200, data: stats(0) };
          return { status: 500, error: "database is locked" };
        },
        MakePostRequest: (url, body) => {
          posts.push(`${route(url)} ${JSON.stringify(body)}`);
          return { status: 200, data: { edition: "2019", total: 4321, imported: 4321, failed: 0, kept: 0, stats: stats(4321) } };
        },
      });
      renderAt("/doctor/drugs", <DrugsPage />);
      await within(await screen.findByTestId("drugs-error")).findByText("database is locked");
      await waitFor(() => expect(screen.getByTestId("drug-stat-total").textContent).toBe("0"));
      fireEvent.click(screen.getByRole("button", { name: "Import the national nomenclature" }));
      await waitFor(() => expect(screen.getByTestId("drug-stat-total").textContent?.replace(/\D/g, "")).toBe("4321"));
      expect(posts).toEqual(["drugs/import {}"]);
    },
    kPageTimeout,
  );

  it(
    "refuses a drug without name before any call",
    async () => {
      const posts: string[] = [];
      fakeProgram({
        MakeGetRequest: (url) => (route(url) === "drugs/stats" ? { status: 200, data: stats(0) } : { status: 200, data: { drugs: [], pagination: { totalPages: 0 } } }),
        MakePostRequest: (url) => {
          posts.push(route(url));
          return { status: 200, data: {} };
        },
      });
      renderAt("/doctor/drugs", <DrugsPage />);
      await screen.findByText("The catalogue is empty");
      fireEvent.click(screen.getByRole("button", { name: "Add a drug" }));
      const form = await screen.findByTestId("drug-form");
      fireEvent.click(within(form).getByRole("button", { name: "Save" }));
      await within(form).findByText("A drug name is required");
      expect(posts).toEqual([]);
    },
    kPageTimeout,
  );
});
