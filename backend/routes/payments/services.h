#pragma once

// PaymentService: the bill of each visit. One payment per appointment with its yearly
// number, its line items rebuilt from the visit's services, the split between the patient,
// an insurer and a mutuelle, the discount folded in, a revision before every change of a
// bill, and the status derived from what was collected.
//
// Money is computed in whole centimes (core/base/money.h) and stored in DA. Every write
// that reads, checks and changes runs in one BEGIN IMMEDIATE transaction; the ...InTx
// steps run on a caller's transaction so that a caller's own change (a visit line, a step,
// a discount) and the rebuilt bill commit together.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "routes/payments/types.h"

namespace norvessa::routes::payments {

// The cancel reason the no-show settlement stores when money had been collected; reopening the
// visit looks for it.
inline constexpr const char* kNoShowReason = "Marked no-show after payment collected";
// The failure message of every operation that cannot read its payment.
inline constexpr const char* kLoadFailed = "Failed to load the payment";

template <class T>
using Envelope = types::APIResponse<T>;

inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusPartial = "partial";
inline constexpr std::string_view kStatusPaid = "paid";
inline constexpr std::string_view kStatusCancelled = "cancelled";
inline constexpr std::string_view kStatusRefunded = "refunded";

inline constexpr std::string_view kCoveredByPatient = "patient";
inline constexpr std::string_view kCoveredByInsurer = "insurer";
inline constexpr std::string_view kCoveredByMutuelle = "mutuelle";

inline constexpr std::string_view kReasonVisitServicesChanged = "visit_services_changed";
inline constexpr std::string_view kReasonConventionChanged = "convention_changed";
inline constexpr std::string_view kReasonDiscountChanged = "discount_changed";

// "cancelled" and "refunded": nothing changes the bill any more.
bool IsTerminalStatus(std::string_view status);

// The derived status: "paid" when the collected sum reaches a positive patient share,
// else "partial" when something was collected, else "pending". A share of 0 never reads
// "paid". Both in centimes.
std::string_view StatusFor(std::int64_t collected, std::int64_t patient_share);

// A visit's bill before the discount, in centimes.
struct ConventionTotals {
  std::vector<models::VisitService> services;  // the live lines, oldest first
  std::optional<models::Convention> convention;
  // The catalogue services the convention is limited to; empty: it covers every line.
  std::set<std::string> linked_services;
  // For each of `services`: "patient", "insurer" or "mutuelle".
  std::vector<std::string> covered_by;
  std::int64_t subtotal = 0;  // sum of the lines' prices, a missing price counting 0
  std::int64_t total = 0;     // subtotal + surcharge
  std::int64_t patient_share = 0;
  std::int64_t insurer_share = 0;
  std::int64_t mutuelle_share = 0;
};

// The split of `services` under an optional convention. A line is covered when the
// convention lists no services, or lists the line's catalogue service (a custom charge is
// never covered by a convention that lists services). "percentage" covers
// llround(covered × value / 100), "fixed_amount" the value; any other mode, or no value,
// covers nothing; coverage is raised to 0 and then held to the covered lines' total. The
// patient owes the subtotal less the coverage, plus the surcharge, so the shares add up
// to the total.
ConventionTotals applyConvention(std::vector<models::VisitService> services,
                                 std::optional<models::Convention> convention,
                                 std::set<std::string> linked_services, std::int64_t surcharge);

// Reads the appointment's live visit services and, when a non-empty convention uuid is
// given, that convention whatever its deletion (a bill keeps the terms it was made with)
// and its linked services, then splits the bill. A caller that brings a new convention
// checks that it is live.
Result<ConventionTotals> computeConventionTotals(models::Queries& q,
                                                 std::string_view appointment_uuid,
                                                 const std::optional<std::string>& convention_uuid,
                                                 std::int64_t surcharge);

// The record of a payments row with the names found for it (empty when not found) and no
// line items.
Payment toPayment(const models::Payment& row, std::string patient_name, std::string patient_phone,
                  std::string practitioner_name, std::string convention_name);
PaymentLineItem toLineItem(const models::PaymentLineItem& row);
PaymentTransaction toTransaction(const models::PaymentTransaction& row, bool refunded);

// The live row with `refunded` read for it; a missing row is the no-rows error.
Result<PaymentTransaction> findTransactionByUUID(models::Queries& q, std::string_view uuid);

// The Monday of the day's week (the day itself on a Monday), and the first of its month, as
// YYYY-MM-DD; a day that is not one answers the day parser's error.
Result<std::string> startOfWeek(std::string_view day);
Result<std::string> startOfMonth(std::string_view day);

class PaymentService {
 public:
  // The clock gives the year of payment numbers and the creation time of payments.
  explicit PaymentService(database::Pool& pool,
                          std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : db_(pool), clock_(std::move(clock)) {}

  // The appointment's live payment, created when there is none: its number, the row, the
  // patient's convention, the first bill and its status, all in one transaction, so two
  // calls at once make one payment and a failed first bill leaves none. The audit entry
  // ("create", "payment") follows the commit. A payment soft-deleted earlier still holds
  // the appointment: the insert then fails on the unique column.
  Result<models::Payment> EnsurePaymentForAppointment(std::string_view appointment_uuid,
                                                      std::string_view patient_uuid,
                                                      std::string_view practitioner_uuid,
                                                      std::optional<std::string> consultation_uuid,
                                                      std::string_view actor);

  // RegenerateInTx in its own BEGIN IMMEDIATE transaction.
  Status RegeneratePaymentLineItems(std::string_view appointment_uuid,
                                    std::optional<std::string> convention_uuid,
                                    std::string_view reason, std::string_view actor);

  // RecomputeStatusInTx in its own BEGIN IMMEDIATE transaction.
  Status RecomputePaymentStatus(std::string_view payment_uuid);

  Envelope<Payment> GetPaymentByUUID(std::string_view uuid);
  Envelope<Payment> GetPaymentByAppointmentUUID(std::string_view appointment_uuid);

  // Rebuilds the bill of the appointment's live payment on q: a revision of the bill as it
  // stood (unless it never had one), the old lines soft-deleted, the header and one line
  // per live visit service written, the status recomputed. No payment: nothing is written
  // and no error. A terminal payment is refused with "this payment is %s and can no longer
  // be changed". `convention_uuid` absent keeps the payment's convention, empty removes it.
  Status RegenerateInTx(models::Queries& q, std::string_view appointment_uuid,
                        std::optional<std::string> convention_uuid, std::string_view reason,
                        std::string_view actor);

  // Derives the status of the live payment from the centimes of its live transactions and
  // writes it with `amount_paid`; a terminal payment is left as it is.
  Status RecomputeStatusInTx(models::Queries& q, std::string_view payment_uuid);

  // ---- steps, refunds and settlements ----
  // Each runs in one BEGIN IMMEDIATE transaction with the status recomputed inside it. No
  // change may leave less than nothing collected ("This change would give back more than
  // was collected"): the clinic would hand back money it never received.

  // A new step, or the edit of a live step of that payment, on a payment still "pending"
  // or "partial"; more than the patient share plus one centime is refused.
  Envelope<PaymentTransaction> UpsertPaymentTransaction(
      const UpsertPaymentTransactionRequest& request, std::string_view actor);
  // Writes the reversal row of a step or refund row; once per row.
  Envelope<PaymentTransaction> RefundPaymentTransaction(std::string_view uuid,
                                                        std::string_view actor);
  // Soft-deletes a row with its reversal row; answers the row as it was.
  Envelope<PaymentTransaction> DeletePaymentTransaction(std::string_view uuid,
                                                        std::string_view actor);

  // The payment of a cancelled visit: "cancelled" when one centime or less was collected,
  // else every row still in force reversed and "refunded". Empty when the visit has no
  // live payment or it is already terminal.
  Result<std::optional<models::Payment>> CancelOrRefundPaymentForAppointment(
      std::string_view appointment_uuid, std::string_view reason, std::string_view actor);
  // The payment of a missed visit: soft-deleted when one centime or less was collected (the
  // row returned has `DeletedAt` set), else reversed and "refunded" with the reason
  // "Marked no-show after payment collected".
  Result<std::optional<models::Payment>> DropOrRefundPaymentForAppointment(
      std::string_view appointment_uuid, std::string_view actor);

  // Reopens the payment of a missed visit on the caller's transaction q (the move of its
  // appointment from no_show back to scheduled), so the visit can be billed again: a payment
  // soft-deleted by the no-show settlement is revived, one it made "refunded" ("Marked
  // no-show after payment collected") is reopened with its steps, reversals and refund rows
  // kept as history. Either is live and "pending" under its own uuid and number, billed to
  // the appointment's patient and practitioner, rebuilt ("visit_services_changed") and its
  // status recomputed. Empty when there is nothing to reopen (no payment, a live open one,
  // or one cancelled or refunded otherwise). The caller audits ("update", "payment") and
  // announces the payment after its commit.
  Result<std::optional<models::Payment>> ReopenPaymentForAppointment(
      models::Queries& q, std::string_view appointment_uuid, std::string_view actor);

  // ---- adjustments ----
  // Each is one BEGIN IMMEDIATE transaction: the payment and what it collected are read, the
  // change checked, any refund row, the discount and the rebuilt bill written together; the
  // audit entry follows the commit. A lower patient share than what was collected (by more
  // than one centime) needs a confirmed refund with a method: unconfirmed, nothing is
  // written and the answer says how much would be given back. A cancelled or refunded
  // payment is refused ("payment is terminal").

  // Any live convention, active or not.
  Envelope<ApplyConventionResponse> ApplyConventionToPayment(
      std::string_view payment_uuid, std::string_view convention_uuid, bool confirm_refund,
      const std::optional<std::string>& refund_method, std::string_view actor);
  // Nothing to remove: nothing written. Answers the payment.
  Envelope<Payment> RemoveConventionFromPayment(std::string_view payment_uuid,
                                                std::string_view actor);
  // A discount on the patient's share as the visit's services stand, replacing any earlier
  // one; at most the share plus one centime.
  Envelope<ApplyDiscountResponse> ApplyDiscountToPayment(
      std::string_view payment_uuid, std::string_view reason, bool confirm_refund,
      const std::optional<std::string>& refund_method, std::string_view actor, double amount);
  // Nothing to remove: nothing written. Answers the payment.
  Envelope<Payment> RemoveDiscountFromPayment(std::string_view payment_uuid,
                                              std::string_view actor);
  // The patient's CNAS or CASNOS convention first, then those of the live, active
  // enrolments, newest first; each once.
  Envelope<std::vector<EligibleConvention>> ListEligibleConventionsForPayment(
      std::string_view payment_uuid);
  // In every status, terminal ones included; the bill is not touched.
  Envelope<Payment> UpdateInsurerClaim(std::string_view payment_uuid,
                                       const UpdateInsurerClaimRequest& request,
                                       std::string_view actor);

  // ---- listings (read-only; each statement on its own, no transaction) ----

  // Live payments newest first, a page of them: a page below 1 is page 1, a per-page below 1
  // is 50, with no upper bound; a page beyond reach is empty. `from` and `to` are local
  // days: from the start of `from` to the end of `to`, each side open when empty.
  Envelope<PaymentListResponse> ListPayments(const ListPaymentsRequest& request);
  // The payment's live rows by payment date, then creation; a row named by a reversal among
  // them is `refunded`. An unknown payment lists nothing.
  Envelope<std::vector<PaymentTransaction>> ListPaymentTransactions(std::string_view payment_uuid);
  // Newest first.
  Envelope<std::vector<PaymentRevision>> ListPaymentRevisions(std::string_view payment_uuid);
  // The "print" entries of the payment's audit history, newest first.
  Envelope<PrintHistoryResponse> GetPaymentPrintHistory(std::string_view payment_uuid);
  // Today, week to date (never before the first of the month) and month to date, by the
  // rows' payment dates, of payments neither cancelled nor refunded. An empty day is today.
  Envelope<RevenueSummary> GetRevenueSummary(std::string_view day);

  // The reversal row of one stored row, dated today: minus its amount, its method.
  Result<models::PaymentTransaction> reverseOneTransaction(models::Queries& q,
                                                           const models::PaymentTransaction& row);
  // A reversal row for every row still in force, oldest first; the first failure stops.
  Status reversePaymentTransactions(models::Queries& q, std::string_view payment_uuid);

  database::Pool& pool() const { return db_; }
  const Clock& clock() const { return *clock_; }

 private:
  Envelope<Payment> Load(models::Queries& q, const models::Payment& row);
  // The refund a lower patient share demands, on q: none when `collected` is at most
  // `new_share` plus one centime; else, confirmed with a method, a refund row (no reversed
  // step, dated today, `note`) and the status recomputed. Empty: carry on. Otherwise the
  // answer to give: the refund required (success, `required_message`) or a failure.
  Result<RevenueWindow> totalsFor(models::Queries& q, std::string_view from_day,
                                  std::string_view to_day);
  std::optional<Envelope<ApplyAdjustmentResponse>> refundIfOverpaid(
      models::Queries& q, std::string_view payment_uuid, std::int64_t collected,
      std::int64_t new_share, bool confirm_refund, const std::optional<std::string>& refund_method,
      std::string_view note, std::string_view required_message);

  database::Pool& db_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace norvessa::routes::payments
