/*
 * Carries billable service rows of an appointment between the local table and the sync wire
 * format, in both directions. Going out, Feed reads the rows changed after the push cursor, ToWire
 * copies them field by field, and Sent keeps what confirmation later needs of each. Coming in,
 * FromWire brings the times to stored form and Write hands the result to the store. The traits
 * keep no state of their own: all data passes through the arguments and the given queries.
 */
#include "modules/sync/kinds/visit_services.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using VisitServiceTraits = KindTraits<kinds::VisitServices>;

wire::VisitServiceRow visitServiceToRow(const models::VisitService& s) {
  wire::VisitServiceRow r;
  r.id = s.Uuid;
  r.appointmentId = s.AppointmentUuid;
  r.serviceId = s.ServiceUuid;
  r.name = s.Name;
  r.category = s.Category;
  r.unitPrice = s.UnitPrice;
  r.customLabel = s.CustomLabel;
  r.customReason = s.CustomReason;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedVisitServiceParams> rowToApplySyncedVisitServiceParams(
    const wire::VisitServiceRow& r) {
  // The only step here that can fail. It runs before any parameter is filled, so a record with an
  // unusable time returns its error and never reaches Write.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedVisitServiceParams p;
  p.Uuid = r.id;
  p.AppointmentUuid = r.appointmentId;
  p.ServiceUuid = r.serviceId;
  p.Name = r.name;
  p.Category = r.category;
  p.UnitPrice = r.unitPrice;
  p.CustomLabel = r.customLabel;
  p.CustomReason = r.customReason;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::VisitService>> VisitServiceTraits::Feed(models::Queries& q,
                                                                   const PushCursor& after,
                                                                   std::int64_t limit) {
  // Time and row id travel together: with the time alone, a page ending between two rows of equal
  // time would either skip the second or repeat the first.
  return models::ListVisitServicesChangedSince(q.db(), {after.time, after.row, limit});
}

// UpdatedAt and ID must be the same pair that Feed pages by, since confirmPush makes the next push
// cursor out of them; the uuid is what the ids in the answer are matched against.
SentRow VisitServiceTraits::Sent(const models::VisitService& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::VisitServiceRow> VisitServiceTraits::ToWire(models::Queries&,
                                                         const models::VisitService& row) {
  return visitServiceToRow(row);
}

Result<models::ApplySyncedVisitServiceParams> VisitServiceTraits::FromWire(
    models::Queries&, const wire::VisitServiceRow& record) {
  return rowToApplySyncedVisitServiceParams(record);
}

Status VisitServiceTraits::Write(models::Queries& q,
                                 const models::ApplySyncedVisitServiceParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedVisitService(q.db(), params));
  return Ok();
}

Result<models::VisitService> VisitServiceTraits::ReadLocal(models::Queries& q,
                                                           const wire::VisitServiceRow& record) {
  return models::GetVisitServiceForSync(q.db(), record.id);
}

Result<Applied> applySyncedVisitServiceRow(models::Queries& q, const wire::VisitServiceRow& row,
                                           bool adopt) {
  return Family<kinds::VisitServices>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
