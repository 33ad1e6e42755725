// @vitest-environment jsdom
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { emitEntityChange } from "../../live/events";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { RevenueSummary } from "./RevenueSummary";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");

const win = (total: number, count: number, cash: number, card: number) => ({
  total,
  paymentCount: count,
  cashTotal: cash,
  cardTotal: card,
  chequeTotal: 0,
  virementTotal: 0,
  tiersPayantTotal: 0,
});

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
});
afterEach(cleanup);

describe("the revenue summary", () => {
  it("shows each window's total, count and method totals as the server gives them, for the day asked", async () => {
    const gets: string[] = [];
    fakeProgram({
      MakeGetRequest: (url) => {
        gets.push(route(url));
        return { status: 200, data: { today: win(-250, 3, 1000, -1250), weekToDate: win(4000.5, 6, 2750.5, 1250), monthToDate: win(9000, 9, 7750, 1250) } };
      },
    });
    renderAt("/manager/billing", <RevenueSummary date="2026-03-04" />);
    const today = await screen.findByTestId("revenue-today", {}, { timeout: 30000 });
    expect(within(today).getByTestId("revenue-total").textContent).toBe("-250.00 DA");
    expect(within(today).getByTestId("revenue-card").textContent).toContain("-1,250.00 DA");
    expect(within(screen.getByTestId("revenue-weekToDate")).getByTestId("revenue-total").textContent).toBe("4,000.50 DA");
    expect(within(screen.getByTestId("revenue-monthToDate")).getByTestId("revenue-count").textContent).toContain("9");
    expect(gets).toEqual(["payments/revenue-summary?date=2026-03-04"]);
  }, 60000);

  it("shows the server's refusal as sent, and reads again when a payment changes", async () => {
    const answers = [{ status: 400, error: "Invalid reference date" }, { status: 200, data: { today: win(1500, 1, 1500, 0), weekToDate: win(1500, 1, 1500, 0), monthToDate: win(1500, 1, 1500, 0) } }];
    fakeProgram({ MakeGetRequest: () => answers.shift() ?? { status: 500, error: "asked once too often" } });
    renderAt("/manager/billing", <RevenueSummary />);
    await within(await screen.findByTestId("revenue-summary-error", {}, { timeout: 30000 })).findByText("Invalid reference date");
    emitEntityChange("payment:upsert", { uuid: "p1" });
    await waitFor(() => expect(within(screen.getByTestId("revenue-today")).getByTestId("revenue-total").textContent).toBe("1,500.00 DA"), { timeout: 30000 });
  }, 60000);
});
