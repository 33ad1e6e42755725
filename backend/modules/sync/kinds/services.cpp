/*
 * Carries the clinic's services between stored rows and wire records, changing the form of two
 * sorts of column on the way: JSON kept as text becomes a real JSON value, and integer flags
 * become booleans. The traits are thin: Feed, Write and ReadLocal each make one store call, while
 * ToWire and FromWire call the conversions and need no query.
 */
#include "modules/sync/kinds/services.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"
#include "modules/sync/wire/json_value.h"

namespace norvessa::sync {

using ServicesTraits = KindTraits<kinds::Services>;

wire::ServiceRow serviceToRow(const models::Service& s) {
  wire::ServiceRow r;
  r.id = s.Uuid;
  r.slug = s.Slug;
  r.name = s.Name;
  r.category = s.Category;
  r.price = s.Price;
  // Parsed here so that the list travels as JSON and not as a quoted string. Spacing is not kept:
  // a stored ["cardio", "gp"] is written on the other station as ["cardio","gp"].
  r.specialtyIds = wire::JsonValueOfText(s.SpecialtyIds);
  r.isActive = IsYes(s.IsActive);
  r.metadata = wire::JsonValueOfText(s.Metadata);
  r.isManual = IsYes(s.IsManual);
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedServiceParams> rowToApplySyncedServiceParams(const wire::ServiceRow& r) {
  // A bad time returns here, before a parameter is filled.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedServiceParams p;
  p.Uuid = r.id;
  p.Slug = r.slug;
  p.Name = r.name;
  p.Category = r.category;
  p.Price = r.price;
  p.SpecialtyIds = wire::TextOfJsonValue(r.specialtyIds);
  // Flags are written back as 1 or 0 only, so another stored integer would not survive the trip.
  p.IsActive = r.isActive ? 1 : 0;
  // Empty metadata text has no value on the wire, so it is stored as NULL on the receiving
  // station.
  p.Metadata = wire::TextOfJsonValue(r.metadata);
  p.IsManual = r.isManual ? 1 : 0;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::Service>> ServicesTraits::Feed(models::Queries& q,
                                                          const PushCursor& after,
                                                          std::int64_t limit) {
  return models::ListServicesChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow ServicesTraits::Sent(const models::Service& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::ServiceRow> ServicesTraits::ToWire(models::Queries&, const models::Service& row) {
  return serviceToRow(row);
}

Result<models::ApplySyncedServiceParams> ServicesTraits::FromWire(models::Queries&,
                                                                  const wire::ServiceRow& record) {
  return rowToApplySyncedServiceParams(record);
}

Status ServicesTraits::Write(models::Queries& q, const models::ApplySyncedServiceParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedService(q.db(), params));
  return Ok();
}

Result<models::Service> ServicesTraits::ReadLocal(models::Queries& q,
                                                  const wire::ServiceRow& record) {
  // Deleted rows are included because deletion is itself synced: without them a service deleted
  // here would look like one this station never had.
  return models::GetServiceByUUIDIncludingDeleted(q.db(), record.id);
}

Result<Applied> applySyncedServiceRow(models::Queries& q, const wire::ServiceRow& row, bool adopt) {
  return Family<kinds::Services>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
