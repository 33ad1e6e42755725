#pragma once

// Resolving a conflict: a user keeps the station's copy ("keep_mine") or the cloud's
// ("keep_theirs"). Choosing the side that lost writes that copy back, stamped later than
// both copies, so that it wins here and at the service; then the conflict is closed and the
// record's flag cleared when no other open conflict concerns it. Everything runs in one
// write transaction: two people resolving one conflict at once resolve it once, and a
// failed step leaves the conflict open with nothing written.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"

namespace norvessa::sync {

inline constexpr std::string_view kKeepMine = "keep_mine";
inline constexpr std::string_view kKeepTheirs = "keep_theirs";

// Errors: "unknown resolution %q"; the store's no-rows error for an unknown uuid; "this
// conflict was already resolved"; "resolving a %q conflict isn't supported yet"; "the
// chosen copy could not be written"; a snapshot's decoding error or a row application's.
Status ResolveConflict(database::Pool& db, const Clock& clock, std::string_view conflict_uuid,
                       std::string_view resolution, std::string_view resolved_by);

// Writes the losing copy back through its kind's row application, its updatedAt the later
// of now and one millisecond after the station's row and after the kept copy.
Status applyDiscardedData(models::Queries& q, const Clock& clock, std::string_view entity_type,
                          std::string_view kept_source, const std::optional<std::string>& kept_data,
                          std::string_view discarded_data);

// The record's conflict flag after one of its conflicts was closed; a patient's and a
// payment's stay raised while another open conflict concerns them.
Status clearConflictFlagIfNoneRemain(models::Queries& q, std::string_view entity_type,
                                     std::string_view entity_uuid);

}  // namespace norvessa::sync
