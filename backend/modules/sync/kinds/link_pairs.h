#pragma once

// One link per natural pair for the append-only link kinds (a convention's service, a
// bundle's component). A station replacing a convention's services removes the old links
// and makes new ones for the same pairs under new uuids; another station can meet the new
// links before the deletion records of the old ones (deletions come last in a round). Were
// the pulled link dropped because its pair is taken, the deletion records would then empty
// the pair on that station while the first keeps it. So of two links of one pair the later
// made stays (created_at, then uuid, as text), on every station alike, and whichever station
// meets the two removes the earlier one with a deletion record, which takes it from the
// service and from every other station too, and a later removal of the pair then reaches
// every copy. That holds when the pulled link is the earlier one as well: its own station
// may never see the later link, which can be removed again before it reaches the service.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"

namespace norvessa::sync {

struct StoredLink {
  std::string uuid;
  std::string created_at;
};

// True when the pulled link (`uuid`, `created_at`) may be written: no link holds its pair
// under another uuid, or the one that does was made earlier and has been removed, with its
// deletion record, through `remove` (a delete by uuid). False when the stored link is the
// later one and stays; the pulled link then gets a deletion record of its own.
Result<bool> MakeWayForPulledLink(models::Queries& q, std::string_view entity_type,
                                  const std::optional<StoredLink>& stored, std::string_view uuid,
                                  std::string_view created_at,
                                  Status (*remove)(models::Queries&, std::string_view uuid));

}  // namespace norvessa::sync
