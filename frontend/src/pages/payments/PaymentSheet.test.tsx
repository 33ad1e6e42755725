// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { sessionStore } from "../../state/session";
import { stationStore } from "../../state/station";
import { fakeProgram, renderAt } from "../../testing/dom";
import { PaymentSheet } from "./PaymentSheet";

const kBase = "https://127.0.0.1:14678/api/v1/";
const route = (url: unknown) => String(url).replace(kBase, "");
const kUuid = "7d0c8f2e-1b7a-4e0e-9a51-0d7f3c2b9a10";

const payment = {
  id: 1,
  uuid: kUuid,
  paymentNumber: "PAY-2026-000007",
  appointmentUuid: "a1",
  patientUuid: "p1",
  patientName: "Bénard Hélène",
  practitionerUuid: "dr1",
  subtotalAmount: 1500,
  surchargeAmount: 0,
  totalAmount: 1500,
  patientShareAmount: 1500,
  insurerShareAmount: 0,
  mutuelleShareAmount: 0,
  amountPaid: 1500,
  status: "paid",
  insurerClaimStatus: "not_submitted",
  discountAmount: 0,
  hasUnresolvedConflict: false,
  lineItems: [],
  createdAt: "2026-03-04T09:00:00Z",
  updatedAt: "2026-03-04T09:00:00Z",
};

function reads(url: unknown) {
  const path = route(url);
  if (path === `payments/${kUuid}`) return { status: 200, data: payment };
  if (path === `payments/${kUuid}/transactions`) return { status: 200, data: [] };
  if (path === `payments/${kUuid}/revisions`) return { status: 200, data: [] };
  if (path === `payments/${kUuid}/eligible-conventions`) return { status: 200, data: [{ uuid: "c1", name: "CNAS Alger", payerType: "cnas" }] };
  return { status: 404, error: `unexpected ${path}` };
}

function signIn(role: string) {
  sessionStore.set({
    authenticated: true,
    sessionExpired: false,
    user: { id: 1, uuid: "e1", username: "u", employeeNumber: 2, fullName: "U", role: { id: 2, name: role, created_at: "" }, isActive: true, createdAt: "", updatedAt: "" },
  });
}

beforeEach(() => {
  stationStore.set({ server: { server_id: "self", address: "127.0.0.1:14678", port: 14678, host: "127.0.0.1", version: "", last_seen: "", is_online: true } });
});
afterEach(cleanup);

// Rendering is slow in jsdom on a busy machine.
const kDialogTimeout = 30000;
const kTestTimeout = 60000;

describe("the discount", () => {
  it.each([
    ["manager", true],
    ["admin", true],
    ["assistant", false],
    ["doctor", false],
  ])("is offered to %s: %s", async (role, offered) => {
    signIn(role);
    fakeProgram({ MakeGetRequest: reads });
    renderAt("/manager/billing", <PaymentSheet uuid={kUuid} />);
    await screen.findByTestId("payment-number", {}, { timeout: kDialogTimeout });
    await screen.findByTestId("payment-convention");
    expect(screen.queryByRole("button", { name: "Apply discount" }) !== null).toBe(offered);
  }, kTestTimeout);

  it.each([
    ["0", "Fidélité", "The discount must be greater than zero"],
    ["300", "   ", "A reason is required for a discount"],
  ])("amount %j with reason %j is refused before sending", async (amount, reason, message) => {
    signIn("manager");
    const posts: string[] = [];
    fakeProgram({ MakeGetRequest: reads, MakePostRequest: (url) => void posts.push(route(url)) });
    renderAt("/manager/billing", <PaymentSheet uuid={kUuid} />);
    fireEvent.change(await screen.findByRole("textbox", { name: "Discount (DA)" }, { timeout: kDialogTimeout }), { target: { value: amount } });
    fireEvent.change(screen.getByRole("textbox", { name: "Reason" }), { target: { value: reason } });
    fireEvent.click(screen.getByRole("button", { name: "Apply discount" }));
    await screen.findByText(message, {}, { timeout: kDialogTimeout });
    expect(posts).toEqual([]);
  }, kTestTimeout);
});

describe("a convention that gives money back", () => {
  it("asks first, then sends the same change with the confirmation and the chosen method", async () => {
    signIn("assistant");
    const bodies: unknown[] = [];
    fakeProgram({
      MakeGetRequest: reads,
      MakePostRequest: (url, body) => {
        expect(route(url)).toBe(`payments/${kUuid}/convention`);
        bodies.push(body);
        return bodies.length === 1
          ? { status: 200, message: "Applying this convention requires a refund", data: { applied: false, requiresRefund: true, refundAmount: 1200 } }
          : { status: 200, message: "Convention applied", data: { applied: true, requiresRefund: false } };
      },
    });
    renderAt("/manager/billing", <PaymentSheet uuid={kUuid} />);
    fireEvent.click(await screen.findByRole("button", { name: "Apply convention" }, { timeout: kDialogTimeout }));
    await screen.findByText("The convention is required");
    expect(bodies).toEqual([]);

    fireEvent.click(screen.getByRole("textbox", { name: "Eligible conventions" }));
    fireEvent.click(await screen.findByRole("option", { name: "CNAS Alger" }));
    fireEvent.click(screen.getByRole("button", { name: "Apply convention" }));
    const question = await screen.findByTestId("refund-question", {}, { timeout: kDialogTimeout });
    expect(within(question).getByTestId("refund-amount").textContent).toBe("1,200.00 DA");
    fireEvent.click(within(question).getByRole("textbox", { name: "Refund method" }));
    fireEvent.click(await screen.findByRole("option", { name: "Card" }));
    fireEvent.click(within(question).getByRole("button", { name: "Refund and apply" }));
    await screen.findByText("Refund recorded and convention applied");
    expect(bodies).toEqual([{ conventionUuid: "c1" }, { conventionUuid: "c1", confirmRefund: true, refundMethod: "card" }]);
  }, kTestTimeout);

  it("cancelled, sends nothing more and shows no success", async () => {
    signIn("manager");
    const bodies: unknown[] = [];
    fakeProgram({
      MakeGetRequest: reads,
      MakePostRequest: (_url, body) => {
        bodies.push(body);
        return { status: 200, data: { applied: false, requiresRefund: true, refundAmount: 300 } };
      },
    });
    renderAt("/manager/billing", <PaymentSheet uuid={kUuid} />);
    fireEvent.change(await screen.findByRole("textbox", { name: "Discount (DA)" }, { timeout: kDialogTimeout }), { target: { value: "300" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Reason" }), { target: { value: "Fidélité" } });
    fireEvent.click(screen.getByRole("button", { name: "Apply discount" }));
    const question = await screen.findByTestId("refund-question", {}, { timeout: kDialogTimeout });
    fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByTestId("refund-question")).toBeNull());
    expect(bodies).toEqual([{ amount: 300, reason: "Fidélité" }]);
    expect(screen.queryByText("Discount applied")).toBeNull();
  }, kTestTimeout);
});

describe("a refused step", () => {
  it("shows the server's cause as its sentence", async () => {
    signIn("assistant");
    fakeProgram({
      MakeGetRequest: (url) => {
        if (route(url) === `payments/${kUuid}/transactions`) {
          return { status: 200, data: [{ id: 1, uuid: "t1", paymentUuid: kUuid, amount: 1500, paymentMethod: "cash", paymentDate: "2026-03-04", refunded: false, createdAt: "" }] };
        }
        return reads(url);
      },
      MakePostRequest: () => ({ status: 400, error: "refund exceeds collected total" }),
    });
    renderAt("/manager/billing", <PaymentSheet uuid={kUuid} />);
    const step = await screen.findByTestId("payment-step", {}, { timeout: kDialogTimeout });
    fireEvent.click(within(step).getByRole("button", { name: "Refund" }));
    const confirm = await screen.findByRole("dialog", {}, { timeout: kDialogTimeout });
    fireEvent.click(within(confirm).getByRole("button", { name: "Refund" }));
    expect((await screen.findByTestId("payment-error")).textContent).toContain("This change would give back more than was collected");
  }, kTestTimeout);
});
