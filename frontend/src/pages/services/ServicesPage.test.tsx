// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { kDefaultServiceFilter } from "./model";
import { serviceFilterStore, ServicesPage } from "./ServicesPage";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const list = (services: unknown[]) => ({ status: 200, data: { services, pagination: { page: 1, perPage: 50, total: services.length, totalPages: 1, hasMore: false } } });

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "a1", username: "amina", employeeNumber: 1, fullName: "Amina B.", role: { id: 1, name: "admin", created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
  serviceFilterStore.set(kDefaultServiceFilter);
});
afterEach(cleanup);

describe("the services list", () => {
  it("asks for the first page of 50 and shows the server's refusal as sent", async () => {
    const gets: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        gets.push(route(url));
        return { status: 400, error: "database is locked" };
      },
    });
    renderAt("/manager/services", <ServicesPage />);
    await within(await screen.findByTestId("services-error")).findByText("database is locked");
    expect(gets).toEqual(["services/list?page=1&perPage=50"]);
  });

  it("shows prices in DA with two decimals, and the filtered empty text", async () => {
    const gets: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        gets.push(route(url));
        return new URL(String(url)).searchParams.get("activeOnly")
          ? list([])
          : list([{ uuid: "s1", name: "Consultation", category: "visite", price: 1500, isActive: true }]);
      },
    });
    renderAt("/manager/services", <ServicesPage />);
    expect((await screen.findByTestId("service-price")).textContent).toBe("1,500.00 DA");
    fireEvent.click(screen.getByRole("checkbox", { name: "Active only" }));
    await screen.findByText("No service matches this search");
    await waitFor(() => expect(gets).toContain("services/list?page=1&perPage=50&activeOnly=true"));
  });

  it("sends nothing for a blank name, a price below zero or one that reads as no number, each told in the field's words", async () => {
    const posts: string[] = [];
    fakeProgram({ MakeGetRequest: () => list([]), MakePostRequest: (url) => void posts.push(route(url)) });
    renderAt("/manager/services", <ServicesPage />);
    await screen.findByTestId("services-empty");
    fireEvent.click(screen.getByRole("button", { name: "New service" }));
    const form = await screen.findByTestId("service-form", {}, { timeout: 10000 });
    fireEvent.click(within(form).getByRole("button", { name: "Save" }));
    await within(form).findByText("A service name is required");
    fireEvent.change(within(form).getByRole("textbox", { name: /^Name/ }), { target: { value: "Gratuit" } });
    const price = within(form).getByRole("textbox", { name: "Price (DA)" });
    for (const [typed, said] of [["-1", "The price can't be negative"], ["1 000,5", /Enter an amount such as/]] as const) {
      fireEvent.change(price, { target: { value: typed } });
      fireEvent.blur(price);
      fireEvent.click(within(form).getByRole("button", { name: "Save" }));
      await within(form).findByText(said);
    }
    expect(posts).toEqual([]);
  }, 30000);
});
