#pragma once

// Deletion records: a row removed outright from a synchronised table leaves nothing a change
// feed could carry, so whoever removes it records the removal here, inside the transaction
// that deletes, and the record travels to the cloud instead. A record pulled from the cloud
// is carried out here on the table it names.

#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/helpers/timestamps.h"

namespace norvessa::sync {

// Records that `entity_uuid` of `entity_type` (the table's name) was deleted now. A second
// removal of the same entity moves its record's deletion and feed times to now, so that
// this removal too reaches the other stations (a row made again in between would stay
// there otherwise). `queries` is the caller's transaction; an error comes back unchanged,
// and the caller rolls its deletion back.
Status RecordDeletion(models::Queries& queries, std::string_view entity_type,
                      std::string_view entity_uuid, const Clock& clock = helpers::SystemClockRef());

inline constexpr std::string_view kNoDeleteHandlerText = "no delete handler registered";

// Removes the row a deletion record names: by its uuid, or for the practitioner-drug links
// by the link id. A row whose id is made from its content goes only when its time is not
// later than `deleted_at` (canonical); a row with a random uuid goes whatever its time. A
// row already gone is no failure. An entity type without a handler fails with
// "sync_deletions: no delete handler registered for entity type %q: no delete handler
// registered" and removes nothing.
Status applyEntityDeletion(models::Queries& q, std::string_view entity_type,
                           std::string_view entity_uuid, std::string_view deleted_at);

// The favourite or usage row whose pair gives `link_id`, removed as applyEntityDeletion
// says; no pair with that id is no failure.
Status deletePractitionerDrugFavoriteByLinkID(models::Queries& q, std::string_view link_id,
                                              std::string_view deleted_at);
Status deletePractitionerDrugUsageByLinkID(models::Queries& q, std::string_view link_id,
                                           std::string_view deleted_at);

// After the database was put back to an older copy it holds rows it had removed since:
// the deletion records' pull cursor goes back to the epoch, so the next rounds pull every
// record of the account again, this station's own among them, and carry each out again.
Status ResetDeletionsPullCursor(models::Queries& q);

}  // namespace norvessa::sync
