import { describe, expect, it, vi } from "vitest";
import type { ApiAnswer } from "../../api/client";
import { resources } from "../../i18n";
import {
  applyAdjustment,
  canDiscount,
  checkClaim,
  checkConventionChoice,
  checkDiscount,
  kClaimStatuses,
  kPaymentStatuses,
  kRevenueWindows,
  kRevisionReasons,
  paymentListFilter,
  paymentListQuery,
  refusalText,
  type AdjustmentAnswer,
} from "./model";

describe("checks before sending", () => {
  it.each([
    [{ amount: 0, reason: "Fidélité" }, "The discount must be greater than zero"],
    [{ amount: -5, reason: "Fidélité" }, "The discount must be greater than zero"],
    [{ amount: "" as const, reason: "Fidélité" }, "The discount must be greater than zero"],
    [{ amount: Number.NaN, reason: "Fidélité" }, "The discount must be greater than zero"],
    [{ amount: 200, reason: "" }, "A reason is required for a discount"],
    [{ amount: 200, reason: "   " }, "A reason is required for a discount"],
    [{ amount: 200, reason: "x".repeat(301) }, "A reason is required for a discount"],
    [{ amount: 200, reason: "é".repeat(300) }, null],
    [{ amount: 0.01, reason: " Fidélité " }, null],
  ])("discount %j: %s", (form, message) => {
    expect(checkDiscount(form)?.message ?? null).toBe(message);
  });

  it.each([
    [null, "The convention is required"],
    ["", "The convention is required"],
    ["  ", "The convention is required"],
    ["0b8f5d1e-4b5c-4f65-9c55-2a1f0e7d3c10", null],
  ])("convention %j: %s", (uuid, message) => {
    expect(checkConventionChoice(uuid)?.message ?? null).toBe(message);
  });

  it.each([
    [{ insurerClaimReference: "", insurerClaimStatus: "submitted" }, null],
    [{ insurerClaimReference: "CNAS-2026-1", insurerClaimStatus: "lost" }, "Choose a claim status from the list"],
    [{ insurerClaimReference: "x".repeat(101), insurerClaimStatus: "paid" }, "The claim reference must be at most 100 characters"],
  ])("claim %j: %s", (form, message) => {
    expect(checkClaim(form)?.message ?? null).toBe(message);
  });
});

describe("the discount is offered", () => {
  it.each([
    ["manager", true],
    ["admin", true],
    ["assistant", false],
    ["doctor", false],
    [undefined, false],
  ])("to %s: %s", (role, offered) => {
    expect(canDiscount(role)).toBe(offered);
  });
});

describe("the payment list filter", () => {
  it.each([
    [{}, { page: 1, perPage: 50 }],
    [{ page: 0, perPage: 0 }, { page: 1, perPage: 50 }],
    [{ page: 3, perPage: 500 }, { page: 3, perPage: 200 }],
    [{ page: -2, perPage: -1 }, { page: 1, perPage: 1 }],
  ])("%j reads page and size %j", (given, expected) => {
    const f = paymentListFilter(given);
    expect({ page: f.page, perPage: f.perPage }).toEqual(expected);
  });

  it("sends only the filters that are set, trimmed", () => {
    expect(paymentListQuery(paymentListFilter({ search: "  Bénard ", status: "paid", patientUuid: "" }))).toEqual({
      search: "Bénard",
      status: "paid",
      page: 1,
      perPage: 50,
    });
  });
});

// A request client that hands out its answers in order and keeps every body sent.
function fakeSend(answers: ApiAnswer<AdjustmentAnswer>[]) {
  const bodies: Record<string, unknown>[] = [];
  const send = vi.fn(async (body: Record<string, unknown>) => {
    bodies.push(body);
    const next = answers.shift();
    if (!next) throw new Error("sent once too often");
    return next;
  });
  return { send, bodies };
}

const needsRefund: ApiAnswer<AdjustmentAnswer> = {
  status: 200,
  message: "Applying this convention requires a refund",
  data: { applied: false, requiresRefund: true, refundAmount: 750 },
};
const applied: ApiAnswer<AdjustmentAnswer> = { status: 200, message: "Convention applied", data: { applied: true, requiresRefund: false } };

describe("a change that gives money back", () => {
  it.each([
    ["convention", { conventionUuid: "c1" }],
    ["discount", { amount: 300, reason: "Fidélité" }],
  ])("%s: the question shows the amount, and the second body carries the confirmation and the method", async (_kind, body) => {
    const { send, bodies } = fakeSend([needsRefund, applied]);
    const ask = vi.fn(async () => "card");
    const outcome = await applyAdjustment(send, body, ask);
    expect(ask).toHaveBeenCalledWith(750);
    expect(bodies).toEqual([body, { ...body, confirmRefund: true, refundMethod: "card" }]);
    expect(outcome).toEqual({ kind: "applied", refunded: true, payment: undefined });
  });

  it.each([
    ["convention", { conventionUuid: "c1" }],
    ["discount", { amount: 300, reason: "Fidélité" }],
  ])("%s: cancelling the question sends nothing more", async (_kind, body) => {
    const { send, bodies } = fakeSend([needsRefund]);
    const outcome = await applyAdjustment(send, body, async () => null);
    expect(bodies).toHaveLength(1);
    expect(outcome).toEqual({ kind: "cancelled" });
  });

  it("a change needing no refund is sent once and never asks", async () => {
    const { send } = fakeSend([applied]);
    const ask = vi.fn(async () => "cash");
    expect((await applyAdjustment(send, { conventionUuid: "c1" }, ask)).kind).toBe("applied");
    expect(ask).not.toHaveBeenCalled();
    expect(send).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the first answer", [{ status: 400, error: "payment is terminal" }], "payment is terminal"],
    ["the confirmed answer", [needsRefund, { status: 400, error: "missing refund method" }], "missing refund method"],
    ["a second answer still not applied", [needsRefund, needsRefund], "Applying this convention requires a refund"],
  ])("a refusal in %s is reported, never as applied", async (_where, answers, error) => {
    const { send } = fakeSend(answers as ApiAnswer<AdjustmentAnswer>[]);
    expect(await applyAdjustment(send, { conventionUuid: "c1" }, async () => "cash")).toEqual({ kind: "refused", error });
  });
});

describe("the server's refusals", () => {
  it.each([
    ["refund exceeds collected total", "This change would give back more than was collected"],
    ["discount exceeds patient share", "The discount can't exceed the patient's share"],
    [" payment is not open ", "This payment is settled and takes no new step"],
    ["database is locked", "database is locked"],
  ])("%j reads %j", (error, text) => {
    expect(refusalText(error)).toBe(text);
  });
});

describe("the page's texts", () => {
  it("are in French and Arabic", () => {
    const texts = [
      ...kPaymentStatuses.map((s) => s.label),
      ...kClaimStatuses.map((s) => s.label),
      ...kRevenueWindows.map((w) => w.label),
      ...Object.values(kRevisionReasons),
      ...[
        "refund exceeds collected total",
        "payment exceeds remaining balance",
        "payment is not open",
        "payment is terminal",
        "transaction is a reversal",
        "transaction already reversed",
        "invalid discount amount",
        "missing discount reason",
        "discount exceeds patient share",
        "missing refund method",
        "invalid amount",
      ].map(refusalText),
    ];
    for (const text of texts) {
      expect(resources.fr.translation[text], text).toBeTruthy();
      expect(resources.ar.translation[text], text).toBeTruthy();
    }
  });
});
