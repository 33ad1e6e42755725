/*
 * Syncs the links between conventions and services, keeping one link for each pair. A link carries
 * a creation time but no update or deletion time, so that one time serves both the outgoing feed
 * and the choice between two links for the same pair. The extra work is in Write, which looks for
 * a link already holding the pair and settles which one stays before it stores anything.
 */
#include "modules/sync/kinds/convention_services.h"

#include <utility>

#include "core/helpers/timestamps.h"
#include "modules/sync/kinds/link_pairs.h"

namespace norvessa::sync {

namespace {
// Wraps the member function as a plain function, so that Write can pass its address to
// MakeWayForPulledLink.
Status RemoveConventionServiceLink(models::Queries& q, std::string_view uuid) {
  return q.DeleteConventionServiceLinkByUUID(uuid);
}
}  // namespace

using ConventionServicesTraits = KindTraits<kinds::ConventionServices>;

wire::ConventionServiceRow conventionServiceToRow(const models::ConventionService& l) {
  wire::ConventionServiceRow r;
  r.id = l.Uuid;
  r.conventionId = l.ConventionUuid;
  r.serviceId = l.ServiceUuid;
  r.createdAt = l.CreatedAt;
  return r;
}

Result<models::ApplySyncedConventionServiceParams> rowToApplySyncedConventionServiceParams(
    const wire::ConventionServiceRow& r) {
  models::ApplySyncedConventionServiceParams p;
  // Normalized here because Write later passes this time on next to the stored link's CreatedAt. A
  // time that cannot be read ends the conversion.
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(r.createdAt));
  p.Uuid = r.id;
  p.ConventionUuid = r.conventionId;
  p.ServiceUuid = r.serviceId;
  return p;
}

Result<std::vector<models::ConventionService>> ConventionServicesTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  return models::ListConventionServicesChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow ConventionServicesTraits::Sent(const models::ConventionService& row) {
  // CreatedAt fills the place that UpdatedAt has in other kinds, as a link has no update time.
  return SentRow{row.Uuid, row.CreatedAt, row.ID};
}

Result<wire::ConventionServiceRow> ConventionServicesTraits::ToWire(
    models::Queries&, const models::ConventionService& row) {
  return conventionServiceToRow(row);
}

Result<models::ApplySyncedConventionServiceParams> ConventionServicesTraits::FromWire(
    models::Queries&, const wire::ConventionServiceRow& record) {
  return rowToApplySyncedConventionServiceParams(record);
}

Status ConventionServicesTraits::Write(models::Queries& q,
                                       const models::ApplySyncedConventionServiceParams& params) {
  // The pair keeps one link, the later made (link_pairs.h).
  std::optional<StoredLink> stored;
  // Looks up by pair, not by uuid, so it also finds a link made elsewhere under another uuid. No
  // rows means the pair is free and leaves stored empty; any other error stops before a link can
  // be removed.
  if (auto other =
          models::GetConventionServiceByPair(q.db(), {params.ConventionUuid, params.ServiceUuid})) {
    stored = StoredLink{other->Uuid, other->CreatedAt};
  } else if (!IsNoRows(other.error())) {
    return Fail(other.error());
  }
  // Has to come before the insert, since it is given the means to remove the stored link. With a
  // stored link made at 09:00 and a pulled one made at 10:00, the pulled one is the later and
  // takes the pair.
  NV_ASSIGN_OR_RETURN(bool make,
                      MakeWayForPulledLink(q, "convention_services", stored, params.Uuid,
                                           params.CreatedAt, &RemoveConventionServiceLink));
  // The stored link stays. Reporting this as no rows lets a caller use IsNoRows to tell it from a
  // failure of the store.
  if (!make) return Fail(NoRowsError());
  NV_RETURN_IF_ERROR(models::ApplySyncedConventionService(q.db(), params));
  return Ok();
}

Result<models::ConventionService> ConventionServicesTraits::ReadLocal(
    models::Queries& q, const wire::ConventionServiceRow& record) {
  return models::GetConventionServiceByUUID(q.db(), record.id);
}

Result<Applied> applySyncedConventionServiceRow(models::Queries& q,
                                                const wire::ConventionServiceRow& row, bool adopt) {
  return Family<kinds::ConventionServices>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
