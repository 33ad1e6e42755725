/*
 * Moves payment transactions between local database rows and the wire records that sync exchanges.
 * Going out, Feed lists rows past a cursor, ToWire copies a row into a record, and Sent gives the
 * uuid, time and row id that identify it. Coming in, FromWire builds the parameters Write stores,
 * and ReadLocal finds the station's own copy by uuid. No state is kept here between calls;
 * database steps go through the caller's Queries.
 */
#include "modules/sync/kinds/payment_transactions.h"

#include "core/database/models/sync_conflict_flags.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

// Cannot fail: times leave exactly as stored, and only the incoming direction passes them through
// StampsOf. A field added here needs its partner in the reverse conversion, or it is lost on
// arrival.
wire::PaymentTransactionRow paymentTransactionToRow(const models::PaymentTransaction& t) {
  wire::PaymentTransactionRow r;
  r.id = t.Uuid;
  r.paymentId = t.PaymentUuid;
  r.amount = t.Amount;
  r.paymentMethod = t.PaymentMethod;
  r.paymentDate = t.PaymentDate;
  r.notes = t.Notes;
  r.reversesTransactionId = t.ReversesTransactionUuid;
  r.isActive = IsYes(t.IsActive);
  r.createdAt = t.CreatedAt;
  r.updatedAt = t.UpdatedAt;
  r.deletedAt = t.DeletedAt;
  return r;
}

Result<models::ApplySyncedPaymentTransactionParams> rowToApplySyncedPaymentTransactionParams(
    const wire::PaymentTransactionRow& r) {
  // Runs first so that a refused time ends the conversion before any parameter is filled.
  // paymentDate is not among the three and is copied as received.
  NV_ASSIGN_OR_RETURN(Stamps stamps, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPaymentTransactionParams p;
  p.Uuid = r.id;
  p.PaymentUuid = r.paymentId;
  p.Amount = r.amount;
  p.PaymentMethod = r.paymentMethod;
  p.PaymentDate = r.paymentDate;
  p.Notes = r.notes;
  p.ReversesTransactionUuid = r.reversesTransactionId;
  p.IsActive = (r.isActive ? 1 : 0);
  p.CreatedAt = std::move(stamps.createdAt);
  p.UpdatedAt = std::move(stamps.updatedAt);
  p.DeletedAt = std::move(stamps.deletedAt);
  return p;
}

Status flagPaymentTransactionConflict(models::Queries& q, std::string_view payment_uuid) {
  return models::SetPaymentConflictFlag(q.db(), payment_uuid);
}

using PaymentTransactionTraits = KindTraits<kinds::PaymentTransactions>;

Result<std::vector<models::PaymentTransaction>> PaymentTransactionTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  // Time and row id travel together because time alone cannot tell apart two rows with the same
  // UpdatedAt. They match the last two values Sent returns.
  return models::ListPaymentTransactionsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PaymentTransactionTraits::Sent(const models::PaymentTransaction& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PaymentTransactionRow> PaymentTransactionTraits::ToWire(
    models::Queries&, const models::PaymentTransaction& row) {
  return paymentTransactionToRow(row);
}

Result<models::ApplySyncedPaymentTransactionParams> PaymentTransactionTraits::FromWire(
    models::Queries&, const wire::PaymentTransactionRow& record) {
  return rowToApplySyncedPaymentTransactionParams(record);
}

Status PaymentTransactionTraits::Write(models::Queries& q,
                                       const models::ApplySyncedPaymentTransactionParams& params) {
  // Only an error is passed on, so Ok means the store did not fail, not that a row changed.
  NV_RETURN_IF_ERROR(models::ApplySyncedPaymentTransaction(q.db(), params));
  return Ok();
}

Result<models::PaymentTransaction> PaymentTransactionTraits::ReadLocal(
    models::Queries& q, const wire::PaymentTransactionRow& record) {
  return models::GetPaymentTransactionForSync(q.db(), record.id);
}

Status PaymentTransactionTraits::Flag(models::Queries& q,
                                      const wire::PaymentTransactionRow& record) {
  // Uses the incoming record's payment, not the local copy's: if the local row names payment A and
  // the record names B, B is flagged.
  return flagPaymentTransactionConflict(q, record.paymentId);
}

Result<Applied> applySyncedPaymentTransactionRow(models::Queries& q,
                                                 const wire::PaymentTransactionRow& row,
                                                 bool adopt) {
  return Family<kinds::PaymentTransactions>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
