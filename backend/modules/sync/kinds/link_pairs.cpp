#include "modules/sync/kinds/link_pairs.h"

#include <tuple>

#include "modules/sync/deletions.h"

namespace norvessa::sync {

Result<bool> MakeWayForPulledLink(models::Queries& q, std::string_view entity_type,
                                  const std::optional<StoredLink>& stored, std::string_view uuid,
                                  std::string_view created_at,
                                  Status (*remove)(models::Queries&, std::string_view uuid)) {
  if (!stored || stored->uuid == uuid) return true;
  if (std::tie(stored->created_at, stored->uuid) > std::tie(created_at, uuid)) {
    // The station that made the pulled link may never meet this one, which can be removed
    // here before it is sent: only a record of ours takes the earlier link from that
    // station and from the service, else they keep it once this station's own is gone.
    NV_RETURN_IF_ERROR(RecordDeletion(q, entity_type, uuid));
    return false;
  }
  NV_RETURN_IF_ERROR(remove(q, stored->uuid));
  NV_RETURN_IF_ERROR(RecordDeletion(q, entity_type, stored->uuid));
  return true;
}

}  // namespace norvessa::sync
