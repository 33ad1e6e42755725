// Payment steps, refunds and the settlement of a cancelled or missed visit's payment.
// Each operation reads, checks and writes in one BEGIN IMMEDIATE transaction with the
// status recomputed inside it, so two cashiers at once cannot both collect the last
// centimes or both refund one step; the audit entry follows the commit.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/base/money.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "routes/payments/services.h"

namespace norvessa::routes::payments {

namespace {

// Moves money on a visit's payment by adding, editing, reversing or soft-deleting rows, then
// brings the payment's own status into line. Saving, refunding and deleting a step load the rows,
// apply the refusals, compare totals in whole centimes, write, call RecomputeStatusInTx and
// commit. The two visit settlements write an end state or remove the payment instead of
// recomputing it. Helpers that take a Queries argument run inside the caller's transaction, so
// they see its uncommitted writes and leave the commit to the caller.
constexpr const char* kLoadPaymentFailed = "Failed to load the payment";
constexpr const char* kLoadStepFailed = "Failed to load the payment step";
constexpr const char* kSaveFailed = "Failed to save the payment";
constexpr const char* kRefundFailed = "Failed to refund the payment";
constexpr const char* kDeleteFailed = "Failed to delete the payment step";

// A change that would leave less than nothing collected: the clinic would hand back money
// it never received.
Envelope<PaymentTransaction> BelowZero() {
  // Shared by saving, refunding and deleting a step, so the three give the same answer when the
  // net total would turn negative. The data part is an empty transaction.
  return types::APIResponse<PaymentTransaction>(
      false, "This change would give back more than was collected", {},
      "refund exceeds collected total");
}

// Builds the answer for a broken business rule: message is the sentence for the user, error the
// short fixed reason. Failed queries go through helpers::Fail or NotFoundOrError instead.
Envelope<PaymentTransaction> Refused(std::string message, std::string error) {
  return types::APIResponse<PaymentTransaction>(false, std::move(message), {}, std::move(error));
}

}  // namespace

// The refunded flag is passed in because it depends on whether another row reverses this one; the
// caller has to look that up.
PaymentTransaction toTransaction(const models::PaymentTransaction& row, bool refunded) {
  PaymentTransaction t;
  t.id = row.ID;
  t.uuid = row.Uuid;
  t.payment_uuid = row.PaymentUuid;
  t.amount = row.Amount;
  t.payment_method = row.PaymentMethod;
  t.payment_date = row.PaymentDate;
  t.notes = row.Notes;
  t.reverses_transaction_uuid = row.ReversesTransactionUuid;
  t.refunded = refunded;
  t.created_at = row.CreatedAt;
  return t;
}

// Two reads on the same Queries, so inside a transaction the flag takes account of a reversal
// written a moment earlier. The save, refund and delete operations use it to build the record they
// return.
Result<PaymentTransaction> findTransactionByUUID(models::Queries& q, std::string_view uuid) {
  NV_ASSIGN_OR_RETURN(models::PaymentTransaction row, q.GetPaymentTransactionByUUID(uuid));
  NV_ASSIGN_OR_RETURN(bool refunded, q.IsTransactionReversed(row.Uuid));
  return toTransaction(row, refunded);
}

// Inserts the opposite entry and leaves the original row as it is. It checks nothing itself: the
// caller must already know that the step may be reversed and must recompute or set the payment's
// status afterwards.
Result<models::PaymentTransaction> PaymentService::reverseOneTransaction(
    models::Queries& q, const models::PaymentTransaction& row) {
  models::CreateTransactionReversalParams p;
  p.Uuid = helpers::GenerateUUID();
  p.PaymentUuid = row.PaymentUuid;
  // The sign is flipped, not forced negative: a step of 700 gives -700, while a refund row of -200
  // gives +200 and puts the money back in the total.
  p.Amount = -row.Amount;
  p.PaymentMethod = row.PaymentMethod;
  // The reversal is dated the day it is made, while the payment method is copied from the step. A
  // step of 1 March refunded on 5 March therefore counts against 5 March.
  p.PaymentDate = helpers::TodayISODate(*clock_);
  p.Notes = "Reversal of payment step " + row.Uuid;
  p.ReversesTransactionUuid = row.Uuid;
  return q.CreateTransactionReversal(p);
}

// Stops at the first row that fails. Rows reversed before it are still uncommitted, so the caller
// must return without committing to avoid a half-reversed payment.
Status PaymentService::reversePaymentTransactions(models::Queries& q,
                                                  std::string_view payment_uuid) {
  NV_ASSIGN_OR_RETURN(std::vector<models::PaymentTransaction> rows,
                      q.ListReversableTransactions(payment_uuid));
  for (const auto& row : rows) NV_RETURN_IF_ERROR(reverseOneTransaction(q, row));
  return Ok();
}

Envelope<PaymentTransaction> PaymentService::UpsertPaymentTransaction(
    const UpsertPaymentTransactionRequest& request, std::string_view actor) {
  // Converted before the check, so an amount that comes to no whole centime, such as 0.004, is
  // refused like zero. This happens before the transaction begins, so a bad amount takes no write
  // lock.
  const std::int64_t amount = ToCentimes(request.amount);
  if (amount <= 0) return Refused("The amount must be greater than zero", "invalid amount");

  auto tx = db_.BeginImmediate();
  if (!tx)
    return helpers::Fail<PaymentTransaction>("Failed to start saving the payment", tx.error());
  models::Queries q(*tx);

  auto payment = q.GetPaymentByUUID(request.payment_uuid);
  if (!payment)
    return helpers::NotFoundOrError<PaymentTransaction>(payment.error(), kLoadPaymentFailed);
  // A paid payment is closed here too, even to an edit that would lower a step. Refunding or
  // deleting a step is what reopens it.
  if (payment->Status != kStatusPending && payment->Status != kStatusPartial) {
    return Refused(fmt::format("This payment is {} and can no longer take a new payment step",
                               payment->Status),
                   "payment is not open");
  }

  // A missing uuid and an empty one both mean a new step. Any other uuid must name an existing
  // row; without that check the upsert could be handed an identifier the client made up.
  const bool create = !request.uuid || request.uuid->empty();
  std::optional<models::PaymentTransaction> stored;
  if (!create) {
    auto row = q.GetPaymentTransactionByUUID(*request.uuid);
    if (!row) return helpers::NotFoundOrError<PaymentTransaction>(row.error(), kLoadStepFailed);
    // A step is edited only through the payment it belongs to.
    if (row->PaymentUuid != payment->Uuid) {
      // A step of another payment gets the same not-found answer as an unknown uuid.
      return helpers::NotFoundOrError<PaymentTransaction>(NoRowsError(), kLoadStepFailed);
    }
    // A reversal mirrors the step it points to, so changing its amount here would break the pair.
    if (row->ReversesTransactionUuid) {
      return Refused("A refund entry can't be edited directly", "transaction is a reversal");
    }
    // Its reversal row must stay minus the step's amount.
    auto reversed = q.IsTransactionReversed(row->Uuid);
    if (!reversed) {
      return helpers::Fail<PaymentTransaction>("Failed to check the step's refund status",
                                               reversed.error());
    }
    if (*reversed) {
      return Refused("This payment step has already been refunded", "transaction already reversed");
    }
    // The row as it was before the edit is kept for three uses: defaults for omitted fields, the
    // old amount to take out of the total, and the old values in the audit entry.
    stored = std::move(*row);
  }

  models::UpsertPaymentTransactionParams params;
  params.Uuid = create ? helpers::GenerateUUID() : *request.uuid;
  params.PaymentUuid = payment->Uuid;
  // Stored to the centime, like every amount the billing writes.
  params.Amount = FromCentimes(amount);
  // Each optional field is settled in the same order: the request's value, then the stored one on
  // an edit, then the default for a new step.
  params.PaymentMethod = request.payment_method ? *request.payment_method
                         : stored               ? stored->PaymentMethod
                                                : std::string("cash");
  params.PaymentDate = request.payment_date ? *request.payment_date
                       : stored             ? stored->PaymentDate
                                            : helpers::TodayISODate(*clock_);
  // An omitted note keeps the stored one, while an empty string counts as given and replaces it.
  params.Notes = request.notes ? request.notes : stored ? stored->Notes : std::nullopt;

  auto collected = q.SumPaymentTransactions(payment->Uuid);
  if (!collected) {
    return helpers::Fail<PaymentTransaction>("Failed to check the payment's collected total",
                                             collected.error());
  }
  // On an edit the collected sum still holds the step's old amount, so it is taken out first. With
  // steps of 300 and 600, editing the 300 leaves others at 60000 centimes; a new amount of 400
  // then gives 100000, not 130000.
  const std::int64_t others = SubCentimes(*collected, stored ? ToCentimes(stored->Amount) : 0);
  const std::int64_t share = ToCentimes(payment->PatientShareAmount);
  const std::int64_t after = AddCentimes(others, amount);
  // One centime of tolerance over the share.
  if (share > 0 && after > AddCentimes(share, 1)) {
    // The balance shown is the share less the other steps, without the tolerance. It stops at zero
    // when the others already exceed the share.
    const std::int64_t remaining = std::max<std::int64_t>(SubCentimes(share, others), 0);
    return Refused(fmt::format("This payment would exceed the remaining balance -- {} left to "
                               "collect",
                               FormatCentimes(remaining)),
                   "payment exceeds remaining balance");
  }
  // A positive amount can still end below zero when refund rows weigh on the payment. With a step
  // of 1000 and a refund of -100, others is -100, so lowering the step to 50 would leave -50.
  if (after < 0) return BelowZero();

  auto saved = q.UpsertPaymentTransaction(params);
  if (!saved) return helpers::Fail<PaymentTransaction>(kSaveFailed, saved.error());
  // Must follow the upsert, since the status is worked out from the rows as they now stand. A
  // failure here returns before the commit.
  if (auto st = RecomputeStatusInTx(q, payment->Uuid); !st) {
    return helpers::Fail<PaymentTransaction>(kSaveFailed, st.error());
  }
  // Read back before the commit, so the caller gets the row as stored, and a failed read is
  // reported while nothing has been committed yet.
  auto record = findTransactionByUUID(q, params.Uuid);
  if (!record) return helpers::Fail<PaymentTransaction>(kSaveFailed, record.error());
  if (auto st = tx->Commit(); !st)
    return helpers::Fail<PaymentTransaction>(kSaveFailed, st.error());

  if (create) {
    helpers::LogAudit(db_, actor, "create", "payment", payment->Uuid, std::nullopt);
  } else {
    // Compares the row kept before the edit with the one read back, so the entry shows stored
    // values and not the raw request. Unchanged fields are left out of its details.
    helpers::LogAuditWithChanges(
        db_, actor, "update", "payment", payment->Uuid,
        {helpers::ChangedFloat("amount", stored->Amount, record->amount),
         helpers::Changed("paymentMethod", stored->PaymentMethod, record->payment_method),
         helpers::Changed("paymentDate", stored->PaymentDate, record->payment_date),
         helpers::Changed("notes", helpers::displayOrDash(stored->Notes),
                          helpers::displayOrDash(record->notes))});
  }
  return helpers::Success(std::move(*record), "Payment saved successfully");
}

// Refunds a whole step by adding its reversal; there is no partial refund here. On success the
// returned record is the new reversal row, not the step.
Envelope<PaymentTransaction> PaymentService::RefundPaymentTransaction(std::string_view uuid,
                                                                      std::string_view actor) {
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<PaymentTransaction>(kRefundFailed, tx.error());
  models::Queries q(*tx);

  auto row = q.GetPaymentTransactionByUUID(uuid);
  if (!row) return helpers::NotFoundOrError<PaymentTransaction>(row.error(), kLoadStepFailed);
  if (row->ReversesTransactionUuid) {
    return Refused("A refund entry can't be refunded again", "transaction is a reversal");
  }
  auto payment = q.GetPaymentByUUID(row->PaymentUuid);
  if (!payment)
    return helpers::NotFoundOrError<PaymentTransaction>(payment.error(), kLoadPaymentFailed);
  // Paid is not terminal, so a fully paid payment can still be refunded. Once cancelled or
  // refunded, its rows have been settled and a further reversal would count money twice.
  if (IsTerminalStatus(payment->Status)) {
    return Refused(fmt::format("This payment is already {}", payment->Status),
                   "payment is terminal");
  }
  auto reversed = q.IsTransactionReversed(row->Uuid);
  if (!reversed) {
    return helpers::Fail<PaymentTransaction>("Failed to check the step's refund status",
                                             reversed.error());
  }
  if (*reversed) {
    return Refused("This payment step has already been refunded", "transaction already reversed");
  }
  auto collected = q.SumPaymentTransactions(payment->Uuid);
  if (!collected) return helpers::Fail<PaymentTransaction>(kRefundFailed, collected.error());
  // The step may be larger than what is still held: with 1000 collected and 100 handed back,
  // refunding the 1000 gives 90000 - 100000 = -10000 and is refused. For a negative row the
  // subtraction raises the total.
  if (SubCentimes(*collected, ToCentimes(row->Amount)) < 0) return BelowZero();

  auto reversal = reverseOneTransaction(q, *row);
  if (!reversal) return helpers::Fail<PaymentTransaction>(kRefundFailed, reversal.error());
  if (auto st = RecomputeStatusInTx(q, payment->Uuid); !st) {
    return helpers::Fail<PaymentTransaction>(kRefundFailed, st.error());
  }
  auto record = findTransactionByUUID(q, reversal->Uuid);
  if (!record) return helpers::Fail<PaymentTransaction>(kRefundFailed, record.error());
  if (auto st = tx->Commit(); !st)
    return helpers::Fail<PaymentTransaction>(kRefundFailed, st.error());

  helpers::LogAudit(db_, actor, "update", "payment", payment->Uuid, std::nullopt);
  return helpers::Success(std::move(*record), "Payment step refunded successfully");
}

// Soft-deletes a step together with its reversal, if it has one. The record returned was read
// before the deletion, so its refunded flag tells how the step stood until then.
Envelope<PaymentTransaction> PaymentService::DeletePaymentTransaction(std::string_view uuid,
                                                                      std::string_view actor) {
  auto tx = db_.BeginImmediate();
  if (!tx) return helpers::Fail<PaymentTransaction>(kDeleteFailed, tx.error());
  models::Queries q(*tx);

  auto step = findTransactionByUUID(q, uuid);
  if (!step) return helpers::NotFoundOrError<PaymentTransaction>(step.error(), kLoadStepFailed);
  if (step->reverses_transaction_uuid) {
    return Refused("A refund entry can't be removed directly", "transaction is a reversal");
  }
  auto reversal = q.GetReversalTransaction(step->uuid);
  // Finding no reversal is the ordinary case of a step that was not refunded. Any other error must
  // stop the deletion, or a reversal could be left behind without its step.
  if (!reversal && !IsNoRows(reversal.error())) {
    return helpers::Fail<PaymentTransaction>("Failed to check for a paired refund entry",
                                             reversal.error());
  }
  // The step and its reversal go together; what remains must not fall below nothing.
  auto collected = q.SumPaymentTransactions(step->payment_uuid);
  if (!collected) return helpers::Fail<PaymentTransaction>(kDeleteFailed, collected.error());
  std::int64_t removed = ToCentimes(step->amount);
  // For a refunded step the two amounts cancel out: 700 and -700 remove 0, so the total does not
  // move. Without the reversal the full 700 would be wrongly tested against the total.
  if (reversal) removed = AddCentimes(removed, ToCentimes(reversal->Amount));
  if (SubCentimes(*collected, removed) < 0) return BelowZero();

  if (auto st = q.SoftDeletePaymentTransaction(step->uuid); !st) {
    return helpers::NotFoundOrError<PaymentTransaction>(st.error(), kDeleteFailed);
  }
  if (reversal) {
    if (auto st = q.SoftDeletePaymentTransaction(reversal->Uuid); !st) {
      return helpers::Fail<PaymentTransaction>("Failed to remove the step's paired refund entry",
                                               st.error());
    }
  }
  if (auto st = RecomputeStatusInTx(q, step->payment_uuid); !st) {
    return helpers::Fail<PaymentTransaction>(kDeleteFailed, st.error());
  }
  if (auto st = tx->Commit(); !st)
    return helpers::Fail<PaymentTransaction>(kDeleteFailed, st.error());

  helpers::LogAudit(db_, actor, "delete", "payment", step->payment_uuid, std::nullopt);
  return helpers::Success(std::move(*step), "Payment step deleted successfully");
}

// Settles a cancelled visit. An empty optional means there was nothing to do, because the visit
// has no payment or its payment is already terminal; an error means a read or write failed. A
// repeated call therefore writes nothing and keeps the first reason.
Result<std::optional<models::Payment>> PaymentService::CancelOrRefundPaymentForAppointment(
    std::string_view appointment_uuid, std::string_view reason, std::string_view actor) {
  NV_ASSIGN_OR_RETURN(database::Tx tx, db_.BeginImmediate());
  models::Queries q(tx);
  auto payment = q.GetPaymentByAppointment(appointment_uuid);
  if (!payment) {
    if (IsNoRows(payment.error())) return std::optional<models::Payment>();
    return Fail(payment.error());
  }
  if (IsTerminalStatus(payment->Status)) return std::optional<models::Payment>();

  NV_ASSIGN_OR_RETURN(std::int64_t collected, q.SumPaymentTransactions(payment->Uuid));
  std::string status(kStatusCancelled);
  // One centime or less counts as nothing collected.
  if (collected > 1) {
    // The rows are reversed in the same transaction that sets the status, so a refunded payment is
    // not committed without its reversals. When nothing counts as collected, the rows stay
    // untouched.
    NV_RETURN_IF_ERROR(reversePaymentTransactions(q, payment->Uuid));
    status = std::string(kStatusRefunded);
  }
  // The end state is set outright and not recomputed: a total of zero would otherwise read as
  // pending and open the payment again.
  NV_ASSIGN_OR_RETURN(models::Payment written,
                      q.SetPaymentTerminal({status, 0, std::string(reason), payment->Uuid}));
  NV_RETURN_IF_ERROR(tx.Commit());
  helpers::LogAudit(db_, actor, "update", "payment", written.Uuid, std::string(reason));
  return std::optional<models::Payment>(std::move(written));
}

// Settles a missed visit. It returns the same three outcomes as the cancellation, but a payment
// with nothing collected is soft-deleted instead of being kept as cancelled.
Result<std::optional<models::Payment>> PaymentService::DropOrRefundPaymentForAppointment(
    std::string_view appointment_uuid, std::string_view actor) {
  NV_ASSIGN_OR_RETURN(database::Tx tx, db_.BeginImmediate());
  models::Queries q(tx);
  auto payment = q.GetPaymentByAppointment(appointment_uuid);
  if (!payment) {
    if (IsNoRows(payment.error())) return std::optional<models::Payment>();
    return Fail(payment.error());
  }
  if (IsTerminalStatus(payment->Status)) return std::optional<models::Payment>();

  NV_ASSIGN_OR_RETURN(std::int64_t collected, q.SumPaymentTransactions(payment->Uuid));
  // The threshold matches the cancellation's, so 0.01 collected still drops the payment and 0.02
  // refunds it.
  if (collected <= 1) {
    NV_ASSIGN_OR_RETURN(models::Payment deleted, q.SoftDeletePayment(payment->Uuid));
    NV_RETURN_IF_ERROR(tx.Commit());
    helpers::LogAudit(db_, actor, "delete", "payment", deleted.Uuid, std::nullopt);
    return std::optional<models::Payment>(std::move(deleted));
  }
  NV_RETURN_IF_ERROR(reversePaymentTransactions(q, payment->Uuid));
  // From here the path is that of a refunded cancellation, with the fixed no-show reason stored on
  // the payment and repeated in the audit entry.
  NV_ASSIGN_OR_RETURN(models::Payment written,
                      q.SetPaymentTerminal({std::string(kStatusRefunded), 0,
                                            std::string(kNoShowReason), payment->Uuid}));
  NV_RETURN_IF_ERROR(tx.Commit());
  helpers::LogAudit(db_, actor, "update", "payment", written.Uuid, std::string(kNoShowReason));
  return std::optional<models::Payment>(std::move(written));
}

}  // namespace norvessa::routes::payments
