// Payments as the billing page sends and reads them: the list filter, the checks made
// before a discount, a convention or a claim is sent, the refund question that a lower
// patient share may raise, and the server's short refusals as sentences.
import type { ApiAnswer } from "../../api/client";
import type { Payment, PaymentLineItem, PaymentTransaction } from "../../print/records";
import { kPaymentMethods, type Problem } from "../appointments/model";
import type { payments } from "../../bridge/generated";

export type { Payment, PaymentLineItem, PaymentTransaction, Problem };

export const kPaymentStatuses = [
  { value: "pending", label: "Pending", color: "orange" },
  { value: "partial", label: "Partly paid", color: "yellow" },
  { value: "paid", label: "Paid", color: "green" },
  { value: "cancelled", label: "Cancelled", color: "gray" },
  { value: "refunded", label: "Refunded", color: "grape" },
] as const;

export function paymentStatusLabel(status: string): string {
  return kPaymentStatuses.find((s) => s.value === status)?.label ?? status;
}

export function paymentStatusColor(status: string): string {
  return kPaymentStatuses.find((s) => s.value === status)?.color ?? "gray";
}

// A payment takes new steps and edits only while it still owes.
export function takesSteps(status: string): boolean {
  return status === "pending" || status === "partial";
}

export function isTerminal(status: string): boolean {
  return status === "cancelled" || status === "refunded";
}

export const kClaimStatuses = [
  { value: "not_submitted", label: "Not submitted" },
  { value: "submitted", label: "Submitted" },
  { value: "accepted", label: "Accepted" },
  { value: "rejected", label: "Rejected" },
  { value: "paid", label: "Paid" },
] as const;

// An amount or a day inside a sentence keeps its own direction in a right-to-left one.
export function isolated(text: string): string {
  return `\u2066${text}\u2069`;
}

export function methodLabel(method: string): string {
  return kPaymentMethods.find((m) => m.value === method)?.label ?? method;
}

// ---- the list ----

export const kDefaultPerPage = 50;

export type PaymentListFilter = payments.ListPaymentsRequest;

export function paymentListFilter(f: Partial<PaymentListFilter> = {}): PaymentListFilter {
  const page = Math.max(1, Math.trunc(f.page ?? 1) || 1);
  const wanted = Math.trunc(f.perPage ?? kDefaultPerPage) || kDefaultPerPage;
  return {
    patientUuid: "",
    appointmentUuid: "",
    status: "",
    from: "",
    to: "",
    search: "",
    ...f,
    page,
    perPage: Math.min(200, Math.max(1, wanted)),
  };
}

// The query of a list read: empty filters are left out, the page and its size always sent.
export function paymentListQuery(f: PaymentListFilter): Record<string, string | number> {
  const out: Record<string, string | number> = {};
  for (const key of ["patientUuid", "appointmentUuid", "status", "from", "to", "search"] as const) {
    const v = f[key].trim();
    if (v) out[key] = v;
  }
  out.page = f.page;
  out.perPage = f.perPage;
  return out;
}

export interface Pagination {
  page: number;
  perPage: number;
  total: number;
  totalPages: number;
  hasMore: boolean;
}

export interface PaymentList {
  payments: Payment[] | null;
  pagination: Pagination;
}

export interface PaymentRevision {
  uuid: string;
  paymentUuid: string;
  reason: string;
  triggeredByEmployeeUuid?: string;
  lineItemsSnapshot: PaymentLineItem[] | null;
  subtotalAmount: number;
  surchargeAmount: number;
  totalAmount: number;
  patientShareAmount: number;
  insurerShareAmount: number;
  mutuelleShareAmount: number;
  createdAt: string;
}

export const kRevisionReasons: Record<string, string> = {
  convention_changed: "Convention changed",
  discount_changed: "Discount changed",
  visit_services_changed: "Services changed",
};

export interface EligibleConvention {
  uuid: string;
  name: string;
  payerType: string;
}

// ---- revenue ----

export type RevenueWindow = payments.RevenueWindow;

export interface RevenueSummaryRecord {
  today: RevenueWindow;
  weekToDate: RevenueWindow;
  monthToDate: RevenueWindow;
}

export const kRevenueWindows = [
  { key: "today", label: "Today" },
  { key: "weekToDate", label: "Week to date" },
  { key: "monthToDate", label: "Month to date" },
] as const;

// Each method's total in the window, in the order of the payment methods.
export const kRevenueMethodTotals: { key: keyof RevenueWindow; method: string }[] = [
  { key: "cashTotal", method: "cash" },
  { key: "cardTotal", method: "card" },
  { key: "chequeTotal", method: "cheque" },
  { key: "virementTotal", method: "virement" },
  { key: "tiersPayantTotal", method: "tiers_payant" },
];

// ---- roles ----

// The server refuses a discount from any other role, so no other role is offered one.
export function canDiscount(role: string | undefined | null): boolean {
  return role === "manager" || role === "admin";
}

// ---- checks before sending ----

export interface DiscountForm {
  amount: number | "";
  reason: string;
}

export function checkDiscount(f: DiscountForm): Problem | null {
  if (typeof f.amount !== "number" || !Number.isFinite(f.amount) || f.amount <= 0) {
    return { field: "amount", message: "The discount must be greater than zero" };
  }
  const reason = f.reason.trim();
  if (!reason || [...reason].length > 300) return { field: "reason", message: "A reason is required for a discount" };
  return null;
}

export function discountBody(f: DiscountForm): Record<string, unknown> {
  return { amount: f.amount, reason: f.reason.trim() };
}

export function checkConventionChoice(conventionUuid: string | null | undefined): Problem | null {
  if (!conventionUuid?.trim()) return { field: "conventionUuid", message: "The convention is required" };
  return null;
}

export interface ClaimForm {
  insurerClaimReference: string;
  insurerClaimStatus: string;
}

export function checkClaim(f: ClaimForm): Problem | null {
  if (!kClaimStatuses.some((s) => s.value === f.insurerClaimStatus)) {
    return { field: "insurerClaimStatus", message: "Choose a claim status from the list" };
  }
  if ([...f.insurerClaimReference.trim()].length > 100) {
    return { field: "insurerClaimReference", message: "The claim reference must be at most 100 characters" };
  }
  return null;
}

export function claimBody(f: ClaimForm): Record<string, unknown> {
  return { insurerClaimReference: f.insurerClaimReference.trim(), insurerClaimStatus: f.insurerClaimStatus };
}

// ---- a convention or discount that may need a refund ----

export interface AdjustmentAnswer {
  applied: boolean;
  requiresRefund: boolean;
  refundAmount?: number;
  payment?: Payment;
}

export type AdjustmentOutcome =
  | { kind: "applied"; refunded: boolean; payment?: Payment }
  | { kind: "refused"; error: string }
  | { kind: "cancelled" };

// Sends the change; when the server answers that it would give money back, asks the user
// (shown the amount) how it is refunded, and sends the same change once more with the
// confirmation and that method. Cancelling the question sends nothing more.
export async function applyAdjustment(
  send: (body: Record<string, unknown>) => Promise<ApiAnswer<AdjustmentAnswer>>,
  body: Record<string, unknown>,
  askRefund: (refundAmount: number) => Promise<string | null>,
): Promise<AdjustmentOutcome> {
  const first = await send(body);
  const refused = refusalOf(first);
  if (refused) return { kind: "refused", error: refused };
  const answer = first.data;
  if (answer?.applied) return { kind: "applied", refunded: false, payment: answer.payment };
  if (!answer?.requiresRefund) return { kind: "refused", error: first.message || "The change was not applied" };
  const method = await askRefund(answer.refundAmount ?? 0);
  if (!method) return { kind: "cancelled" };
  const second = await send({ ...body, confirmRefund: true, refundMethod: method });
  const again = refusalOf(second);
  if (again) return { kind: "refused", error: again };
  if (!second.data?.applied) return { kind: "refused", error: second.message || "The change was not applied" };
  return { kind: "applied", refunded: true, payment: second.data.payment };
}

function refusalOf(answer: ApiAnswer<unknown>): string | null {
  if (answer.status >= 200 && answer.status < 300) return null;
  return answer.error || answer.message || "The request failed";
}

// ---- the server's refusals ----

// Over HTTP the server answers a refused change with its short cause; these are the
// sentences the user reads for the causes of the billing routes. Any other text is shown
// as it came (translated when the catalogue has it).
const kRefusals: Record<string, string> = {
  "refund exceeds collected total": "This change would give back more than was collected",
  "payment exceeds remaining balance": "This payment would exceed the remaining balance",
  "payment is not open": "This payment is settled and takes no new step",
  "payment is terminal": "This payment is closed and can no longer be changed",
  "transaction is a reversal": "A refund entry can't be refunded again",
  "transaction already reversed": "This payment step has already been refunded",
  "invalid discount amount": "The discount must be greater than zero",
  "missing discount reason": "A reason is required for a discount",
  "discount exceeds patient share": "The discount can't exceed the patient's share",
  "missing refund method": "Select how the refund will be given back",
  "invalid amount": "The amount must be greater than zero",
};

export function refusalText(error: string): string {
  return kRefusals[error.trim()] ?? error;
}
