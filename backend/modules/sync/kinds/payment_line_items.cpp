/*
 * Carries payment line items between the store and the sync wire form. Amounts are copied as they
 * stand in both directions, and just the bookkeeping times are normalized on arrival. The static
 * hooks feed changed rows to the push and turn received records into store writes, with Family
 * deciding in ApplyRow how a received row is applied.
 */
#include "modules/sync/kinds/payment_line_items.h"

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

wire::PaymentLineItemRow paymentLineItemToRow(const models::PaymentLineItem& l) {
  wire::PaymentLineItemRow r;
  r.id = l.Uuid;
  r.paymentId = l.PaymentUuid;
  r.visitServiceId = l.VisitServiceUuid;
  r.label = l.Label;
  r.category = l.Category;
  r.unitPrice = l.UnitPrice;
  r.quantity = l.Quantity;
  // The total is copied and not recomputed from price and quantity. With a unitPrice of 50, a
  // quantity of 3 and a stored LineTotal of 140, the wire row says 140, not 150.
  r.lineTotal = l.LineTotal;
  r.coveredBy = l.CoveredBy;
  r.createdAt = l.CreatedAt;
  r.updatedAt = l.UpdatedAt;
  r.deletedAt = l.DeletedAt;
  return r;
}

Result<models::ApplySyncedPaymentLineItemParams> rowToApplySyncedPaymentLineItemParams(
    const wire::PaymentLineItemRow& r) {
  // Must succeed before the parameters are built; the error otherwise goes back through FromWire
  // to its caller.
  NV_ASSIGN_OR_RETURN(Stamps stamps, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPaymentLineItemParams p;
  p.Uuid = r.id;
  p.PaymentUuid = r.paymentId;
  p.VisitServiceUuid = r.visitServiceId;
  p.Label = r.label;
  p.Category = r.category;
  p.UnitPrice = r.unitPrice;
  p.Quantity = r.quantity;
  // Taken as received, so the stored total stays equal to the sender's even where it differs from
  // unitPrice times quantity.
  p.LineTotal = r.lineTotal;
  p.CoveredBy = r.coveredBy;
  p.CreatedAt = std::move(stamps.createdAt);
  p.UpdatedAt = std::move(stamps.updatedAt);
  p.DeletedAt = std::move(stamps.deletedAt);
  return p;
}

using PaymentLineItemTraits = KindTraits<kinds::PaymentLineItems>;

Result<std::vector<models::PaymentLineItem>> PaymentLineItemTraits::Feed(models::Queries& q,
                                                                         const PushCursor& after,
                                                                         std::int64_t limit) {
  // Passes time, row and limit in that order; the row number separates items that share a time, as
  // several lines of one payment may.
  return models::ListPaymentLineItemsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PaymentLineItemTraits::Sent(const models::PaymentLineItem& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PaymentLineItemRow> PaymentLineItemTraits::ToWire(models::Queries&,
                                                               const models::PaymentLineItem& row) {
  return paymentLineItemToRow(row);
}

Result<models::ApplySyncedPaymentLineItemParams> PaymentLineItemTraits::FromWire(
    models::Queries&, const wire::PaymentLineItemRow& record) {
  return rowToApplySyncedPaymentLineItemParams(record);
}

Status PaymentLineItemTraits::Write(models::Queries& q,
                                    const models::ApplySyncedPaymentLineItemParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPaymentLineItem(q.db(), params));
  return Ok();
}

Result<models::PaymentLineItem> PaymentLineItemTraits::ReadLocal(
    models::Queries& q, const wire::PaymentLineItemRow& record) {
  // The wire id is the item's Uuid, so this finds the stored item, not the payment it belongs to.
  return models::GetPaymentLineItemForSync(q.db(), record.id);
}

Result<Applied> applySyncedPaymentLineItemRow(models::Queries& q,
                                              const wire::PaymentLineItemRow& row, bool adopt) {
  return Family<kinds::PaymentLineItems>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
