#pragma once

// Deletion records: a row removed outright from a synchronised table leaves nothing a change
// feed could carry, so whoever removes it records the removal here, inside the transaction
// that deletes, and the record travels to the cloud instead.

#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/helpers/timestamps.h"

namespace norvessa::sync {

// Records that `entity_uuid` of `entity_type` (the table's name) was deleted now. A second
// record of the same entity leaves the first as it was. `queries` is the caller's
// transaction; an error comes back unchanged, and the caller rolls its deletion back.
Status RecordDeletion(models::Queries& queries, std::string_view entity_type,
                      std::string_view entity_uuid, const Clock& clock = helpers::SystemClockRef());

}  // namespace norvessa::sync
