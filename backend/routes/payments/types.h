#pragma once

// Records of the payments domain: a visit's bill as the interface and the stations see it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/pagination.h"

namespace norvessa::routes::payments {

// One billed line, copied from a visit service when the bill was last rebuilt. The same
// object, in this key order, is what a revision's snapshot stores.
struct PaymentLineItem {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string payment_uuid = {};
  std::optional<std::string> visit_service_uuid = {};
  std::string label = {};
  std::string category = {};
  double unit_price = 0;
  std::int64_t quantity = 0;
  double line_total = 0;
  std::string covered_by = {};

  NV_JSON_FIELDS(PaymentLineItem, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("paymentUuid", payment_uuid),
                 NV_FIELD_OMITEMPTY("visitServiceUuid", visit_service_uuid),
                 NV_FIELD("label", label), NV_FIELD("category", category),
                 NV_FIELD("unitPrice", unit_price), NV_FIELD("quantity", quantity),
                 NV_FIELD("lineTotal", line_total), NV_FIELD("coveredBy", covered_by))
};

// The bill of one visit with the names of its patient, practitioner and convention.
struct Payment {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string payment_number = {};
  std::string appointment_uuid = {};
  std::string patient_uuid = {};
  std::string patient_name = {};
  std::string patient_phone = {};
  std::string practitioner_uuid = {};
  std::string practitioner_name = {};
  std::optional<std::string> consultation_uuid = {};
  std::optional<std::string> convention_uuid = {};
  std::string convention_name = {};
  double subtotal_amount = 0;
  double surcharge_amount = 0;
  double total_amount = 0;
  double patient_share_amount = 0;
  double insurer_share_amount = 0;
  double mutuelle_share_amount = 0;
  double amount_paid = 0;
  std::string status = {};
  std::optional<std::string> insurer_claim_reference = {};
  std::string insurer_claim_status = {};
  std::optional<std::string> notes = {};
  std::optional<std::string> cancelled_at = {};
  std::optional<std::string> cancel_reason = {};
  double discount_amount = 0;
  std::optional<std::string> discount_reason = {};
  std::optional<std::string> discounted_by_employee_uuid = {};
  std::optional<std::string> discounted_at = {};
  bool has_unresolved_conflict = false;
  std::vector<PaymentLineItem> line_items = {};
  std::string created_at = {};
  std::string updated_at = {};

  NV_JSON_FIELDS(
      Payment, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
      NV_FIELD("paymentNumber", payment_number), NV_FIELD("appointmentUuid", appointment_uuid),
      NV_FIELD("patientUuid", patient_uuid), NV_FIELD_OMITEMPTY("patientName", patient_name),
      NV_FIELD_OMITEMPTY("patientPhone", patient_phone),
      NV_FIELD("practitionerUuid", practitioner_uuid),
      NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
      NV_FIELD_OMITEMPTY("consultationUuid", consultation_uuid),
      NV_FIELD_OMITEMPTY("conventionUuid", convention_uuid),
      NV_FIELD_OMITEMPTY("conventionName", convention_name),
      NV_FIELD("subtotalAmount", subtotal_amount), NV_FIELD("surchargeAmount", surcharge_amount),
      NV_FIELD("totalAmount", total_amount), NV_FIELD("patientShareAmount", patient_share_amount),
      NV_FIELD("insurerShareAmount", insurer_share_amount),
      NV_FIELD("mutuelleShareAmount", mutuelle_share_amount), NV_FIELD("amountPaid", amount_paid),
      NV_FIELD("status", status),
      NV_FIELD_OMITEMPTY("insurerClaimReference", insurer_claim_reference),
      NV_FIELD("insurerClaimStatus", insurer_claim_status), NV_FIELD_OMITEMPTY("notes", notes),
      NV_FIELD_OMITEMPTY("cancelledAt", cancelled_at),
      NV_FIELD_OMITEMPTY("cancelReason", cancel_reason),
      NV_FIELD("discountAmount", discount_amount),
      NV_FIELD_OMITEMPTY("discountReason", discount_reason),
      NV_FIELD_OMITEMPTY("discountedByEmployeeUuid", discounted_by_employee_uuid),
      NV_FIELD_OMITEMPTY("discountedAt", discounted_at),
      NV_FIELD("hasUnresolvedConflict", has_unresolved_conflict), NV_FIELD("lineItems", line_items),
      NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// A payment step, a reversal row or a refund row, with whether a live reversal names it.
struct PaymentTransaction {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string payment_uuid = {};
  double amount = 0;
  std::string payment_method = {};
  std::string payment_date = {};
  std::optional<std::string> notes = {};
  std::optional<std::string> reverses_transaction_uuid = {};
  bool refunded = false;
  std::string created_at = {};

  NV_JSON_FIELDS(PaymentTransaction, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("paymentUuid", payment_uuid), NV_FIELD("amount", amount),
                 NV_FIELD("paymentMethod", payment_method), NV_FIELD("paymentDate", payment_date),
                 NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("reversesTransactionUuid", reverses_transaction_uuid),
                 NV_FIELD("refunded", refunded), NV_FIELD("createdAt", created_at))
};

// A new step (no uuid, or an empty one) or the edit of one. An absent method, date or
// notes keeps the stored value on an edit; an empty one is a value.
struct UpsertPaymentTransactionRequest {
  std::optional<std::string> uuid = {};
  std::string payment_uuid = {};
  double amount = 0;
  std::optional<std::string> payment_method = {};
  std::optional<std::string> payment_date = {};
  std::optional<std::string> notes = {};

  NV_JSON_FIELDS(UpsertPaymentTransactionRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("paymentUuid", payment_uuid), NV_FIELD("amount", amount),
                 NV_FIELD("paymentMethod", payment_method), NV_FIELD("paymentDate", payment_date),
                 NV_FIELD("notes", notes))
};

// A convention a payment may be billed under.
struct EligibleConvention {
  std::string uuid = {};
  std::string name = {};
  std::string payer_type = {};

  NV_JSON_FIELDS(EligibleConvention, NV_FIELD("uuid", uuid), NV_FIELD("name", name),
                 NV_FIELD("payerType", payer_type))
};

struct ApplyConventionRequest {
  std::string convention_uuid = {};
  std::optional<bool> confirm_refund = {};
  std::optional<std::string> refund_method = {};

  NV_JSON_FIELDS(ApplyConventionRequest, NV_FIELD("conventionUuid", convention_uuid),
                 NV_FIELD("confirmRefund", confirm_refund), NV_FIELD("refundMethod", refund_method))
};

struct ApplyDiscountRequest {
  double amount = 0;
  std::string reason = {};
  std::optional<bool> confirm_refund = {};
  std::optional<std::string> refund_method = {};

  NV_JSON_FIELDS(ApplyDiscountRequest, NV_FIELD("amount", amount), NV_FIELD("reason", reason),
                 NV_FIELD("confirmRefund", confirm_refund), NV_FIELD("refundMethod", refund_method))
};

// An absent reference is stored as NULL, an empty one as an empty text.
struct UpdateInsurerClaimRequest {
  std::optional<std::string> insurer_claim_reference = {};
  std::string insurer_claim_status = {};

  NV_JSON_FIELDS(UpdateInsurerClaimRequest,
                 NV_FIELD("insurerClaimReference", insurer_claim_reference),
                 NV_FIELD("insurerClaimStatus", insurer_claim_status))
};

// The answer to a convention or discount change. Not applied and a refund required: the
// change waits for the cashier to confirm how `refund_amount` is given back.
struct ApplyAdjustmentResponse {
  bool applied = false;
  bool requires_refund = false;
  double refund_amount = 0;
  std::optional<Payment> payment = {};

  NV_JSON_FIELDS(ApplyAdjustmentResponse, NV_FIELD("applied", applied),
                 NV_FIELD("requiresRefund", requires_refund),
                 NV_FIELD_OMITEMPTY("refundAmount", refund_amount),
                 NV_FIELD_OMITEMPTY("payment", payment))
};
using ApplyConventionResponse = ApplyAdjustmentResponse;
using ApplyDiscountResponse = ApplyAdjustmentResponse;

// The filters of the payment list, each skipped when empty; `from` and `to` are local days.
struct ListPaymentsRequest {
  std::string patient_uuid = {};
  std::string appointment_uuid = {};
  std::string status = {};
  std::string from = {};
  std::string to = {};
  std::string search = {};
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  // The query keys of /payments/list.
  NV_JSON_FIELDS(ListPaymentsRequest, NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("appointmentUuid", appointment_uuid), NV_FIELD("status", status),
                 NV_FIELD("from", from), NV_FIELD("to", to), NV_FIELD("search", search),
                 NV_FIELD("page", page), NV_FIELD("perPage", per_page))
};

struct PaymentListResponse {
  std::vector<Payment> payments = {};
  types::Pagination pagination;

  NV_JSON_FIELDS(PaymentListResponse, NV_FIELD("payments", payments),
                 NV_FIELD("pagination", pagination))
};

// A bill as it stood before one of its changes. A snapshot that cannot be read as line items
// is null.
struct PaymentRevision {
  std::string uuid = {};
  std::string payment_uuid = {};
  std::string reason = {};
  std::optional<std::string> triggered_by_employee_uuid = {};
  std::optional<std::vector<PaymentLineItem>> line_items_snapshot = {};
  double subtotal_amount = 0;
  double surcharge_amount = 0;
  double total_amount = 0;
  double patient_share_amount = 0;
  double insurer_share_amount = 0;
  double mutuelle_share_amount = 0;
  std::string created_at = {};

  NV_JSON_FIELDS(PaymentRevision, NV_FIELD("uuid", uuid), NV_FIELD("paymentUuid", payment_uuid),
                 NV_FIELD("reason", reason),
                 NV_FIELD_OMITEMPTY("triggeredByEmployeeUuid", triggered_by_employee_uuid),
                 NV_FIELD("lineItemsSnapshot", line_items_snapshot),
                 NV_FIELD("subtotalAmount", subtotal_amount),
                 NV_FIELD("surchargeAmount", surcharge_amount),
                 NV_FIELD("totalAmount", total_amount),
                 NV_FIELD("patientShareAmount", patient_share_amount),
                 NV_FIELD("insurerShareAmount", insurer_share_amount),
                 NV_FIELD("mutuelleShareAmount", mutuelle_share_amount),
                 NV_FIELD("createdAt", created_at))
};

struct PrintHistoryEntry {
  std::string uuid = {};  // the audit entry's
  std::string employee_name = {};
  std::string created_at = {};

  NV_JSON_FIELDS(PrintHistoryEntry, NV_FIELD("uuid", uuid), NV_FIELD("employeeName", employee_name),
                 NV_FIELD("createdAt", created_at))
};

struct PrintHistoryResponse {
  std::vector<PrintHistoryEntry> entries = {};

  NV_JSON_FIELDS(PrintHistoryResponse, NV_FIELD("entries", entries))
};

// What the steps, reversals and refund rows dated within a window add up to, in DA.
struct RevenueWindow {
  double total = 0;
  std::int64_t payment_count = 0;
  double cash_total = 0;
  double card_total = 0;
  double cheque_total = 0;
  double virement_total = 0;
  double tiers_payant_total = 0;

  NV_JSON_FIELDS(RevenueWindow, NV_FIELD("total", total), NV_FIELD("paymentCount", payment_count),
                 NV_FIELD("cashTotal", cash_total), NV_FIELD("cardTotal", card_total),
                 NV_FIELD("chequeTotal", cheque_total), NV_FIELD("virementTotal", virement_total),
                 NV_FIELD("tiersPayantTotal", tiers_payant_total))
};

struct RevenueSummary {
  RevenueWindow today;
  RevenueWindow week_to_date;
  RevenueWindow month_to_date;

  NV_JSON_FIELDS(RevenueSummary, NV_FIELD("today", today), NV_FIELD("weekToDate", week_to_date),
                 NV_FIELD("monthToDate", month_to_date))
};

}  // namespace norvessa::routes::payments
