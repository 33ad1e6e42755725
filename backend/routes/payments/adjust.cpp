// Adjustments of a payment after it was created (a convention, a discount, the refund a
// lower share demands, the insurer claim) and the reopening of a missed visit's payment.
//
// An adjustment reads the payment and what it collected, checks, writes any refund row and
// the discount, and rebuilds the bill in one BEGIN IMMEDIATE transaction: a refund row can
// then never outlive a failed rebuild, and two adjustments at once cannot both refund from
// the same collected sum. The refund check uses the centimes of the live rows read in that
// transaction, not the stored `amount_paid`, which a step written by a peer may not have
// brought up to date.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/base/json_record.h"
#include "core/base/money.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "core/validator/validator.h"
#include "routes/payments/services.h"

namespace norvessa::routes::payments {

namespace {

constexpr const char* kCollectedFailed = "Failed to check the payment's collected total";
constexpr const char* kTotalFailed = "Failed to compute the new total";
constexpr const char* kRecordRefundFailed = "Failed to record the refund";

using Adjustment = Envelope<ApplyAdjustmentResponse>;

// Builds an answer with success false and a default T. It serves requests that a rule turns down,
// with a fixed reason as `error`; Applied passes the reload's error instead.
template <class T>
Envelope<T> Refused(std::string message, std::string error) {
  return Envelope<T>(false, std::move(message), T{}, std::move(error));
}

template <class T>
Envelope<T> Terminal(std::string_view status) {
  return Refused<T>(fmt::format("This payment is {} and can no longer be changed", status),
                    "payment is terminal");
}

// The answer of a committed adjustment: the payment as it now stands, read again.
Adjustment Applied(Envelope<Payment> reloaded, const char* message) {
  // The change is committed by now, so success is false although the adjustment stands; the
  // message opens with "Applied", which tells this from a refusal.
  if (!reloaded.success) {
    return Refused<ApplyAdjustmentResponse>("Applied, but failed to reload the payment",
                                            reloaded.error);
  }
  ApplyAdjustmentResponse r;
  r.applied = true;
  r.payment = std::move(reloaded.data);
  return helpers::Success(std::move(r), message);
}

std::string TrimmedText(std::string_view text) {
  return validator::Trim(Json(std::string(text))).get<std::string>();
}

// An empty actor is stored as NULL rather than as an empty employee uuid.
std::optional<std::string> OrNull(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

// Decides whether the new share leaves the patient overpaid and, once confirmed, books the refund.
// An empty result means go on, whether or not a refund row was written; a value is the final
// answer, which the caller returns without committing. An unconfirmed refund answers success with
// requires_refund and the amount, so the call can be repeated with confirm_refund set.
std::optional<Adjustment> PaymentService::refundIfOverpaid(
    models::Queries& q, std::string_view payment_uuid, std::int64_t collected,
    std::int64_t new_share, bool confirm_refund, const std::optional<std::string>& refund_method,
    std::string_view note, std::string_view required_message) {
  // One centime of tolerance: what the rounding of a share may leave is not given back.
  if (collected <= AddCentimes(new_share, 1)) return std::nullopt;
  // With a share of 8000 centimes, 8001 collected is let pass, but 8002 gives a refund of 2: past
  // the tolerance the whole difference is returned, not just the part above it.
  const std::int64_t refund = SubCentimes(collected, new_share);
  if (!confirm_refund) {
    ApplyAdjustmentResponse r;
    r.requires_refund = true;
    r.refund_amount = FromCentimes(refund);
    return helpers::Success(std::move(r), std::string(required_message));
  }
  // Asked for after the confirmation, so a call that just enquires about the amount needs no
  // method.
  if (!refund_method || refund_method->empty()) {
    return Refused<ApplyAdjustmentResponse>("Select how the refund will be given back",
                                            "missing refund method");
  }
  models::CreateTransactionReversalParams p;
  p.Uuid = helpers::GenerateUUID();
  p.PaymentUuid = std::string(payment_uuid);
  // Booked as a negative amount, so that it counts against what was collected: 10000 centimes
  // collected and a share of 8000 give a row of -2000 centimes, converted by FromCentimes.
  p.Amount = -FromCentimes(refund);
  p.PaymentMethod = *refund_method;
  p.PaymentDate = helpers::TodayISODate(*clock_);
  p.Notes = std::string(note);
  p.ReversesTransactionUuid = std::nullopt;
  if (auto row = q.CreateTransactionReversal(p); !row) {
    return helpers::Fail<ApplyAdjustmentResponse>(kRecordRefundFailed, row.error());
  }
  // The refund row and the change commit together, so a failure here leaves no refund
  // behind: it is a failure to record the refund.
  if (auto st = RecomputeStatusInTx(q, payment_uuid); !st) {
    return helpers::Fail<ApplyAdjustmentResponse>(kRecordRefundFailed, st.error());
  }
  // Empty again: the caller still has to rebuild the bill and commit, or the refund row is lost
  // with the transaction.
  return std::nullopt;
}

// Prices the visit under the new convention before anything is written, settles the refund that
// may follow, then rebuilds the bill. A refund that is not confirmed thus stops the call while the
// bill is still untouched.
Envelope<ApplyConventionResponse> PaymentService::ApplyConventionToPayment(
    std::string_view payment_uuid, std::string_view convention_uuid, bool confirm_refund,
    const std::optional<std::string>& refund_method, std::string_view actor) {
  using R = ApplyConventionResponse;
  constexpr const char* kApplyFailed = "Failed to apply the convention";
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<R>(kLoadFailed, tx.error());
  models::Queries q(*tx);

  auto payment = q.GetPaymentByUUID(payment_uuid);
  if (!payment) return helpers::NotFoundOrError<R>(payment.error(), kLoadFailed);
  // Checked inside the write transaction, so no other writer can close the payment between this
  // check and the commit.
  if (IsTerminalStatus(payment->Status)) return Terminal<R>(payment->Status);
  // Live rows only; neither the active flag nor the patient's enrolments are looked at.
  auto convention = q.GetConventionByUUID(convention_uuid);
  if (!convention) {
    return helpers::NotFoundOrError<R>(convention.error(), "Failed to load the convention");
  }
  auto totals = computeConventionTotals(q, payment->AppointmentUuid, convention->Uuid,
                                        ToCentimes(payment->SurchargeAmount));
  if (!totals) return helpers::Fail<R>(kTotalFailed, totals.error());
  // The discount already on the payment stays in force. Without the floor at 0, a patient share of
  // 3000 and a discount of 5000 would make -2000, and 1000 collected would call for a refund of
  // 3000, more than was paid.
  const std::int64_t share = std::max<std::int64_t>(
      SubCentimes(totals->patient_share, ToCentimes(payment->DiscountAmount)), 0);
  auto collected = q.SumPaymentTransactions(payment->Uuid);
  if (!collected) return helpers::Fail<R>(kCollectedFailed, collected.error());

  if (auto stop = refundIfOverpaid(q, payment->Uuid, *collected, share, confirm_refund,
                                   refund_method, "Refund following convention adjustment",
                                   "Applying this convention requires a refund")) {
    return std::move(*stop);
  }
  // The convention argument takes three forms in these methods: a uuid puts that convention on the
  // bill, an empty string takes it off, and nullopt keeps the one the payment has.
  if (auto st = RegenerateInTx(q, payment->AppointmentUuid, convention->Uuid,
                               kReasonConventionChanged, actor);
      !st) {
    return helpers::Fail<R>(kApplyFailed, st.error());
  }
  if (auto st = tx->Commit(); !st) return helpers::Fail<R>(kApplyFailed, st.error());

  // Logged after the commit, so a change that failed to commit leaves no audit entry.
  helpers::LogAudit(db_, actor, "update", "payment", payment->Uuid, std::nullopt);
  return Applied(GetPaymentByUUID(payment->Uuid), "Convention applied");
}

Envelope<Payment> PaymentService::RemoveConventionFromPayment(std::string_view payment_uuid,
                                                              std::string_view actor) {
  constexpr const char* kRemoveFailed = "Failed to remove the convention";
  {
    // The transaction ends with this block, before the payment is read again below, also when
    // nothing was committed.
    auto tx = db_.BeginImmediate();
    if (!tx) return helpers::Fail<Payment>(kLoadFailed, tx.error());
    models::Queries q(*tx);
    auto payment = q.GetPaymentByUUID(payment_uuid);
    if (!payment) return helpers::NotFoundOrError<Payment>(payment.error(), kLoadFailed);
    if (IsTerminalStatus(payment->Status)) return Terminal<Payment>(payment->Status);
    // A null and an empty convention both mean there is none. Then nothing is written or logged
    // and the payment is returned as it is, so a second call succeeds too.
    if (payment->ConventionUuid && !payment->ConventionUuid->empty()) {
      // No refund check: without a convention the patient owes as much or more.
      if (auto st = RegenerateInTx(q, payment->AppointmentUuid, std::string(),
                                   kReasonConventionChanged, actor);
          !st) {
        return helpers::Fail<Payment>(kRemoveFailed, st.error());
      }
      if (auto st = tx->Commit(); !st) return helpers::Fail<Payment>(kRemoveFailed, st.error());
      helpers::LogAudit(db_, actor, "update", "payment", payment->Uuid, std::nullopt);
    }
  }
  return GetPaymentByUUID(payment_uuid);
}

// Follows the path of a convention change, but saves the discount on the payment first: the
// rebuild takes no discount argument and has to find it in the row. The amount, the reason and the
// limit are checked before the first write.
Envelope<ApplyDiscountResponse> PaymentService::ApplyDiscountToPayment(
    std::string_view payment_uuid, std::string_view reason, bool confirm_refund,
    const std::optional<std::string>& refund_method, std::string_view actor, double amount) {
  using R = ApplyDiscountResponse;
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<R>(kLoadFailed, tx.error());
  models::Queries q(*tx);

  auto payment = q.GetPaymentByUUID(payment_uuid);
  if (!payment) return helpers::NotFoundOrError<R>(payment.error(), kLoadFailed);
  if (IsTerminalStatus(payment->Status)) return Terminal<R>(payment->Status);
  const std::int64_t discount = ToCentimes(amount);
  // Tested in centimes, so a positive amount that converts to 0 is refused as well.
  if (discount <= 0) {
    return Refused<R>("The discount must be greater than zero", "invalid discount amount");
  }
  const std::string trimmed = TrimmedText(reason);
  if (trimmed.empty()) {
    return Refused<R>("A reason is required for a discount", "missing discount reason");
  }
  // The share before any discount, from the visit's services as they stand now.
  auto totals = computeConventionTotals(q, payment->AppointmentUuid, payment->ConventionUuid,
                                        ToCentimes(payment->SurchargeAmount));
  if (!totals) return helpers::Fail<R>(kTotalFailed, totals.error());
  const std::int64_t share = totals->patient_share;
  // One centime over is accepted: with a share of 5000, a discount of 5001 passes and 5002 is
  // refused.
  if (discount > AddCentimes(share, 1)) {
    return Refused<R>(
        fmt::format("The discount can't exceed the patient's share ({})", FormatCentimes(share)),
        "discount exceeds patient share");
  }
  // The floor absorbs that centime: 5000 less 5001 becomes 0, not -1. A discount of 2000 leaves
  // 3000, so with 4000 collected the check below asks for 1000 back.
  const std::int64_t new_share = std::max<std::int64_t>(SubCentimes(share, discount), 0);
  auto collected = q.SumPaymentTransactions(payment->Uuid);
  if (!collected) return helpers::Fail<R>(kCollectedFailed, collected.error());

  if (auto stop = refundIfOverpaid(q, payment->Uuid, *collected, new_share, confirm_refund,
                                   refund_method, "Refund following discount",
                                   "Applying this discount requires a refund")) {
    return std::move(*stop);
  }
  // It replaces any earlier discount: discounts do not add up.
  models::UpdatePaymentDiscountParams p;
  p.DiscountAmount = FromCentimes(discount);
  p.DiscountReason = trimmed;
  p.DiscountedByEmployeeUuid = OrNull(actor);
  p.DiscountedAt = helpers::FormatISOTimestamp(clock_->Now());
  p.Uuid = payment->Uuid;
  if (auto saved = q.UpdatePaymentDiscount(p); !saved) {
    return helpers::Fail<R>("Failed to save the discount", saved.error());
  }
  constexpr const char* kApplyFailed = "Failed to apply the discount";
  if (auto st =
          RegenerateInTx(q, payment->AppointmentUuid, std::nullopt, kReasonDiscountChanged, actor);
      !st) {
    return helpers::Fail<R>(kApplyFailed, st.error());
  }
  if (auto st = tx->Commit(); !st) return helpers::Fail<R>(kApplyFailed, st.error());

  helpers::LogAudit(db_, actor, "update", "payment", payment->Uuid, trimmed);
  return Applied(GetPaymentByUUID(payment->Uuid), "Discount applied");
}

Envelope<Payment> PaymentService::RemoveDiscountFromPayment(std::string_view payment_uuid,
                                                            std::string_view actor) {
  constexpr const char* kRemoveFailed = "Failed to remove the discount";
  {
    auto tx = db_.BeginImmediate();
    if (!tx) return helpers::Fail<Payment>(kLoadFailed, tx.error());
    models::Queries q(*tx);
    auto payment = q.GetPaymentByUUID(payment_uuid);
    if (!payment) return helpers::NotFoundOrError<Payment>(payment.error(), kLoadFailed);
    if (IsTerminalStatus(payment->Status)) return Terminal<Payment>(payment->Status);
    // Without a discount nothing is written or logged. Otherwise the amount goes to 0 and the
    // reason, employee and time to NULL in one update, ahead of the rebuild, which must find the
    // discount gone.
    if (ToCentimes(payment->DiscountAmount) > 0) {
      // No refund check: without the discount the patient owes more.
      if (auto cleared =
              q.UpdatePaymentDiscount({0, std::nullopt, std::nullopt, std::nullopt, payment->Uuid});
          !cleared) {
        return helpers::Fail<Payment>(kRemoveFailed, cleared.error());
      }
      if (auto st = RegenerateInTx(q, payment->AppointmentUuid, std::nullopt,
                                   kReasonDiscountChanged, actor);
          !st) {
        return helpers::Fail<Payment>(kRemoveFailed, st.error());
      }
      if (auto st = tx->Commit(); !st) return helpers::Fail<Payment>(kRemoveFailed, st.error());
      helpers::LogAudit(db_, actor, "update", "payment", payment->Uuid, std::nullopt);
    }
  }
  return GetPaymentByUUID(payment_uuid);
}

Envelope<std::vector<EligibleConvention>> PaymentService::ListEligibleConventionsForPayment(
    std::string_view payment_uuid) {
  using R = std::vector<EligibleConvention>;
  // A plain Begin is enough, as nothing is written; it gives the reads below one common view of
  // the data.
  auto tx = db_.Begin();
  if (!tx) return helpers::Fail<R>(kLoadFailed, tx.error());
  models::Queries q(*tx);
  auto payment = q.GetPaymentByUUID(payment_uuid);
  if (!payment) return helpers::NotFoundOrError<R>(payment.error(), kLoadFailed);
  auto patient = q.GetPatientByUUID(payment->PatientUuid);
  if (!patient) return helpers::NotFoundOrError<R>(patient.error(), "Failed to load the patient");

  R list;
  // Keeps the first entry for a uuid, so a patient who is also enrolled in the fund's convention
  // sees it once, in front.
  auto add = [&list](const models::Convention& c) {
    for (const auto& e : list) {
      if (e.uuid == c.Uuid) return;
    }
    list.push_back({c.Uuid, c.Name, c.PayerType});
  };
  // The comparison is exact and in lower case; it relies on the insurance type being stored as
  // NormalizeListedValues writes it, "CNAS" as "cnas".
  if (patient->InsuranceType &&
      (*patient->InsuranceType == "cnas" || *patient->InsuranceType == "casnos")) {
    // A fund convention that is missing or cannot be read is passed over, and the enrolments are
    // still listed.
    if (auto fund = q.GetActiveConventionByPayerType(*patient->InsuranceType)) add(*fund);
  }
  // A failed read of the enrolments ends the list with what it holds.
  if (auto enrollments = q.ListConventionEnrollments(patient->Uuid)) {
    for (const auto& row : *enrollments) {
      if (row.enrollment.IsActive == 0) continue;
      if (auto c = q.GetConventionByUUID(row.enrollment.ConventionUuid)) add(*c);
    }
  }
  return helpers::Success(std::move(list), "Eligible conventions retrieved successfully");
}

// Writes the claim's reference and status and does not rebuild the bill. There is no terminal
// check as in the convention and discount methods, so a closed payment can still have its claim
// updated.
Envelope<Payment> PaymentService::UpdateInsurerClaim(std::string_view payment_uuid,
                                                     const UpdateInsurerClaimRequest& request,
                                                     std::string_view actor) {
  {
    auto tx = db_.BeginImmediate();
    if (!tx) return helpers::Fail<Payment>(kLoadFailed, tx.error());
    models::Queries q(*tx);
    auto payment = q.GetPaymentByUUID(payment_uuid);
    if (!payment) return helpers::NotFoundOrError<Payment>(payment.error(), kLoadFailed);
    constexpr const char* kClaimFailed = "Failed to update the claim";
    auto updated = q.UpdateInsurerClaim(
        {request.insurer_claim_reference, request.insurer_claim_status, payment->Uuid});
    if (!updated) return helpers::Fail<Payment>(kClaimFailed, updated.error());
    if (auto st = tx->Commit(); !st) return helpers::Fail<Payment>(kClaimFailed, st.error());
    helpers::LogAudit(db_, actor, "update", "payment", payment->Uuid, std::nullopt);
  }
  return GetPaymentByUUID(payment_uuid);
}

// Works in the caller's transaction through `q` and neither commits nor logs. On an error the
// caller must not commit, since the row may be reopened with its bill not yet rebuilt. An empty
// optional means there was nothing to reopen and is not an error.
Result<std::optional<models::Payment>> PaymentService::ReopenPaymentForAppointment(
    models::Queries& q, std::string_view appointment_uuid, std::string_view actor) {
  // The lookup includes deleted rows because one of the two cases to undo is a soft deletion.
  auto found = q.GetPaymentByAppointmentIncludingDeleted(appointment_uuid);
  if (!found) {
    if (IsNoRows(found.error())) return std::optional<models::Payment>();
    return Fail(found.error());
  }
  const models::Payment& payment = *found;
  // Only what the no-show settlement did is undone: the refund of a missed visit, or its
  // soft deletion. A payment cancelled or refunded for another reason stays as it is.
  const bool no_show_refund =
      payment.Status == kStatusRefunded && payment.CancelReason == kNoShowReason;
  // A deleted payment whose status is final does not count as dropped by a no-show and is not
  // brought back by this test.
  const bool no_show_drop = payment.DeletedAt && !IsTerminalStatus(payment.Status);
  if (!no_show_refund && !no_show_drop) return std::optional<models::Payment>();

  // The payment is reopened with the appointment's patient and practitioner as they are now, not
  // as the payment had them.
  NV_ASSIGN_OR_RETURN(models::Appointment appointment, q.GetAppointmentByUUID(appointment_uuid));
  NV_RETURN_IF_ERROR(
      q.ReopenPayment({appointment.PatientUuid, appointment.PractitionerUuid, payment.Uuid}));
  NV_RETURN_IF_ERROR(
      RegenerateInTx(q, appointment_uuid, std::nullopt, kReasonVisitServicesChanged, actor));
  // `payment` is the row as found before the reopening, so the result is read again after the
  // rebuild.
  NV_ASSIGN_OR_RETURN(models::Payment reopened, q.GetPaymentByUUID(payment.Uuid));
  return std::optional<models::Payment>(std::move(reopened));
}

}  // namespace norvessa::routes::payments
