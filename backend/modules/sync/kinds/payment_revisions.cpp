/*
 * Carries payment revisions between the store and the sync wire form. A revision has a creation
 * time but no update or deletion time here, so that one time serves both normalization and push
 * bookkeeping. The static hooks list rows, convert them and write received ones, and row
 * application goes through Family with adoption turned off.
 */
#include "modules/sync/kinds/payment_revisions.h"

#include "core/helpers/timestamps.h"

namespace norvessa::sync {

wire::PaymentRevisionRow paymentRevisionToRow(const models::PaymentRevision& v) {
  wire::PaymentRevisionRow r;
  r.id = v.Uuid;
  r.paymentId = v.PaymentUuid;
  r.reason = v.Reason;
  r.triggeredByEmployeeId = v.TriggeredByEmployeeUuid;
  r.lineItemsSnapshot = v.LineItemsSnapshot;
  r.subtotalAmount = v.SubtotalAmount;
  r.surchargeAmount = v.SurchargeAmount;
  r.totalAmount = v.TotalAmount;
  r.patientShareAmount = v.PatientShareAmount;
  r.insurerShareAmount = v.InsurerShareAmount;
  r.mutuelleShareAmount = v.MutuelleShareAmount;
  r.createdAt = v.CreatedAt;
  return r;
}

// Normalizes createdAt directly, as there are no other bookkeeping times for StampsOf to handle.
// This comes first, so a refused time returns an error before the other fields are copied.
Result<models::ApplySyncedPaymentRevisionParams> rowToApplySyncedPaymentRevisionParams(
    const wire::PaymentRevisionRow& r) {
  models::ApplySyncedPaymentRevisionParams p;
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(r.createdAt));
  p.Uuid = r.id;
  p.PaymentUuid = r.paymentId;
  p.Reason = r.reason;
  p.TriggeredByEmployeeUuid = r.triggeredByEmployeeId;
  // The snapshot and the amounts below are copied as received: nothing is recalculated from the
  // line items, and the shares are not checked against the total.
  p.LineItemsSnapshot = r.lineItemsSnapshot;
  p.SubtotalAmount = r.subtotalAmount;
  p.SurchargeAmount = r.surchargeAmount;
  p.TotalAmount = r.totalAmount;
  p.PatientShareAmount = r.patientShareAmount;
  p.InsurerShareAmount = r.insurerShareAmount;
  p.MutuelleShareAmount = r.mutuelleShareAmount;
  return p;
}

using PaymentRevisionTraits = KindTraits<kinds::PaymentRevisions>;

Result<std::vector<models::PaymentRevision>> PaymentRevisionTraits::Feed(models::Queries& q,
                                                                         const PushCursor& after,
                                                                         std::int64_t limit) {
  return models::ListPaymentRevisionsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PaymentRevisionTraits::Sent(const models::PaymentRevision& row) {
  // CreatedAt stands where the other kinds give UpdatedAt, since a revision carries no update
  // time.
  return SentRow{row.Uuid, row.CreatedAt, row.ID};
}

Result<wire::PaymentRevisionRow> PaymentRevisionTraits::ToWire(models::Queries&,
                                                               const models::PaymentRevision& row) {
  return paymentRevisionToRow(row);
}

Result<models::ApplySyncedPaymentRevisionParams> PaymentRevisionTraits::FromWire(
    models::Queries&, const wire::PaymentRevisionRow& record) {
  return rowToApplySyncedPaymentRevisionParams(record);
}

Status PaymentRevisionTraits::Write(models::Queries& q,
                                    const models::ApplySyncedPaymentRevisionParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPaymentRevision(q.db(), params));
  return Ok();
}

Result<models::PaymentRevision> PaymentRevisionTraits::ReadLocal(
    models::Queries& q, const wire::PaymentRevisionRow& record) {
  return models::GetPaymentRevisionForSync(q.db(), record.id);
}

// Has no adopt parameter, unlike the other kinds' functions, so a caller cannot ask for a present
// revision to be overwritten.
Result<Applied> applySyncedPaymentRevisionRow(models::Queries& q,
                                              const wire::PaymentRevisionRow& row) {
  // Passing true would ask Family to write on an equal time too, which does not fit a kind whose
  // stored revisions stay as they are.
  return Family<kinds::PaymentRevisions>::ApplyRow(q, row, /*adopt=*/false);
}

}  // namespace norvessa::sync
