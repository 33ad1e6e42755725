/*
 * Carries the links between bundle services and their components, both ends named by uuid, so the
 * conversions need no query. The rule of this kind sits in Write: it finds the link already held
 * for the pair, lets MakeWayForPulledLink decide between the two, and only then stores the pulled
 * one. That order matters, because the decision is handed a callback that deletes a stored link.
 */
#include "modules/sync/kinds/service_components.h"

#include <utility>

#include "core/helpers/timestamps.h"
#include "modules/sync/kinds/link_pairs.h"

namespace norvessa::sync {

namespace {
// Wraps the member function as a plain function, so that its address can be given to
// MakeWayForPulledLink.
Status RemoveServiceComponentLink(models::Queries& q, std::string_view uuid) {
  return q.DeleteServiceComponentLinkByUUID(uuid);
}
}  // namespace

using ServiceComponentsTraits = KindTraits<kinds::ServiceComponents>;

wire::ServiceComponentRow serviceComponentToRow(const models::ServiceComponent& l) {
  wire::ServiceComponentRow r;
  r.id = l.Uuid;
  r.serviceId = l.ServiceUuid;
  r.componentServiceId = l.ComponentServiceUuid;
  r.createdAt = l.CreatedAt;
  return r;
}

Result<models::ApplySyncedServiceComponentParams> rowToApplySyncedServiceComponentParams(
    const wire::ServiceComponentRow& r) {
  models::ApplySyncedServiceComponentParams p;
  // Write later passes this time to MakeWayForPulledLink beside the stored link's time, so it must
  // already be in the stored form.
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(r.createdAt));
  p.Uuid = r.id;
  p.ServiceUuid = r.serviceId;
  p.ComponentServiceUuid = r.componentServiceId;
  return p;
}

Result<std::vector<models::ServiceComponent>> ServiceComponentsTraits::Feed(models::Queries& q,
                                                                            const PushCursor& after,
                                                                            std::int64_t limit) {
  return models::ListServiceComponentsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow ServiceComponentsTraits::Sent(const models::ServiceComponent& row) {
  // A link has no update time, so its creation time places it in the feed.
  return SentRow{row.Uuid, row.CreatedAt, row.ID};
}

Result<wire::ServiceComponentRow> ServiceComponentsTraits::ToWire(
    models::Queries&, const models::ServiceComponent& row) {
  return serviceComponentToRow(row);
}

Result<models::ApplySyncedServiceComponentParams> ServiceComponentsTraits::FromWire(
    models::Queries&, const wire::ServiceComponentRow& record) {
  return rowToApplySyncedServiceComponentParams(record);
}

Status ServiceComponentsTraits::Write(models::Queries& q,
                                      const models::ApplySyncedServiceComponentParams& params) {
  // The pair keeps one link, the later made (link_pairs.h).
  std::optional<StoredLink> stored;
  // The search is by the two services and not by the link's uuid, so it also finds a link that
  // another station made for the same pair. No rows leaves `stored` empty, meaning the pair is
  // free; a different error stops the write.
  if (auto other = models::GetServiceComponentByPair(
          q.db(), {params.ServiceUuid, params.ComponentServiceUuid})) {
    stored = StoredLink{other->Uuid, other->CreatedAt};
  } else if (!IsNoRows(other.error())) {
    return Fail(other.error());
  }
  NV_ASSIGN_OR_RETURN(bool make,
                      MakeWayForPulledLink(q, "service_components", stored, params.Uuid,
                                           params.CreatedAt, &RemoveServiceComponentLink));
  // A pulled link that loses is reported as no rows, the signal for "not written", and not as a
  // failure of the record.
  if (!make) return Fail(NoRowsError());
  NV_RETURN_IF_ERROR(models::ApplySyncedServiceComponent(q.db(), params));
  return Ok();
}

Result<models::ServiceComponent> ServiceComponentsTraits::ReadLocal(
    models::Queries& q, const wire::ServiceComponentRow& record) {
  return models::GetServiceComponentByUUID(q.db(), record.id);
}

Result<Applied> applySyncedServiceComponentRow(models::Queries& q,
                                               const wire::ServiceComponentRow& row, bool adopt) {
  return Family<kinds::ServiceComponents>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
