// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { PatientDetailsPage } from "./PatientDetailsPage";
import { patientListStore, PatientsPage } from "./PatientsPage";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const patient = (uuid: string, firstName: string, lastName: string) => ({ uuid, firstName, lastName, isActive: true, createdAt: "", updatedAt: "" });
const page = (patients: unknown[]) => ({ status: 200, data: { patients, pagination: { page: 1, perPage: 20, total: patients.length, totalPages: 1, hasMore: false } } });

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "m1", username: "nadia", employeeNumber: 2, fullName: "Nadia K.", role: { id: 2, name: "manager", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  patientListStore.set({ search: "", page: 1 });
});
afterEach(cleanup);

// The patient form is a large dialog, slow to render in jsdom on a busy machine.
const kFormTimeout = 30000;

describe("the patients list", () => {
  it("asks for the first page of 20, and shows the server's refusal as sent", async () => {
    const gets: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        gets.push(route(url));
        return { status: 400, error: "database is locked" };
      },
    });
    renderAt("/manager/patients", <PatientsPage />);
    await within(await screen.findByTestId("patients-error")).findByText("database is locked");
    expect(gets).toEqual(["patients/list?search=&page=1&perPage=20"]);
  });

  it("drops a search answer that arrives after a newer one", async () => {
    const waiting = new Map<string, (v: unknown) => void>();
    fakeProgram({
      MakeGetRequest: (url) => {
        const search = new URL(String(url)).searchParams.get("search") ?? "";
        if (search === "") return page([patient("p0", "Karim", "Haddad")]);
        return new Promise((resolve) => waiting.set(search, resolve));
      },
    });
    renderAt("/manager/patients", <PatientsPage />);
    await screen.findByText("Haddad Karim");
    const box = screen.getByRole("textbox", { name: "Search by name, phone or national ID" });
    fireEvent.change(box, { target: { value: "Hé" } });
    await waitFor(() => expect(waiting.has("Hé")).toBe(true));
    fireEvent.change(box, { target: { value: "Hélène" } });
    await waitFor(() => expect(waiting.has("Hélène")).toBe(true));
    waiting.get("Hélène")!(page([patient("p1", "Hélène", "Bénard")]));
    await screen.findByText("Bénard Hélène");
    waiting.get("Hé")!(page([patient("p2", "Héla", "Saïdi"), patient("p1", "Hélène", "Bénard")]));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByText("Saïdi Héla")).toBeNull();
    expect(screen.getAllByTestId("patient-name").map((n) => n.textContent)).toEqual(["Bénard Hélène"]);
  });

  it("checks a new patient for duplicates first, shows the candidates, and saves anyway with only the typed fields", async () => {
    const posts: { path: string; body: unknown }[] = [];
    fakeProgram({
      MakeGetRequest: () => page([]),
      MakePostRequest: (url, body) => {
        posts.push({ path: route(url), body });
        if (route(url) === "patients/check-duplicates") {
          return { status: 200, data: { candidates: [{ uuid: "p1", firstName: "Hélène", lastName: "Bénard", matchReasons: ["same date of birth and similar name"] }] } };
        }
        return { status: 200, data: patient("p9", "Helene", "Benard") };
      },
    });
    renderAt("/manager/patients", <PatientsPage />);
    await screen.findByText("No patients yet");
    fireEvent.click(screen.getByRole("button", { name: "New Patient" }));
    const form = await screen.findByRole("dialog");
    fireEvent.change(within(form).getByLabelText(/^First name/), { target: { value: "Helene" } });
    fireEvent.change(within(form).getByLabelText(/^Last name/), { target: { value: "Benard" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save" }));
    const warning = await screen.findByTestId("duplicate-warning");
    expect(within(warning).getByText("Bénard Hélène")).toBeTruthy();
    expect(within(warning).getByText("p1")).toBeTruthy();
    expect(within(warning).getByText("same date of birth and similar name")).toBeTruthy();
    expect(posts.map((p) => p.path)).toEqual(["patients/check-duplicates"]);
    expect(posts[0].body).toEqual({ firstName: "Helene", lastName: "Benard" });

    fireEvent.click(within(form).getByRole("button", { name: "Save anyway" }));
    await waitFor(() => expect(posts.map((p) => p.path)).toEqual(["patients/check-duplicates", "patients/upsert"]));
    expect(posts[1].body).toEqual({ firstName: "Helene", lastName: "Benard" });
  }, kFormTimeout);

  it("refuses a one-letter first name without sending anything", async () => {
    const program = fakeProgram({ MakeGetRequest: () => page([]) });
    renderAt("/manager/patients", <PatientsPage />);
    await screen.findByText("No patients yet");
    fireEvent.click(screen.getByRole("button", { name: "New Patient" }));
    const form = await screen.findByRole("dialog");
    fireEvent.change(within(form).getByLabelText(/^First name/), { target: { value: "H" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save" }));
    await within(form).findByTestId("patient-form-error");
    expect(program.called("MakePostRequest")).toHaveLength(0);
  }, kFormTimeout);
});

it("the details page without a patient says so and calls nothing", async () => {
  const program = fakeProgram({});
  renderAt("/manager/patients/details", <PatientDetailsPage />);
  await screen.findByText("No patient selected");
  await new Promise((r) => setTimeout(r, 20));
  expect(program.calls.filter((c) => c.method.startsWith("Make"))).toEqual([]);
});
