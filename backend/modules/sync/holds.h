#pragma once

// Held pulls: a pulled record the station cannot write for a reason other than "the local
// copy is newer" (a parent not there yet, a unique column held by another row, a time that
// does not read) is kept in sync_pull_holds and tried again every round, after the kind's
// pulled records, until it applies, a newer version replaces it or a user drops it. The
// pull cursor moves on meanwhile, and nothing pulled is lost.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_pull_holds.h"
#include "modules/sync/kind_registry.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {

// Holds of one kind tried in one round, oldest first try first.
inline constexpr std::size_t kHoldTriesPerRound = 1000;
// Caught-up rounds a hold fails in before it is listed as failed rather than waiting.
inline constexpr std::int64_t kHoldCaughtUpTriesBeforeFailed = 10;

// Holds `record` (its id, its time key) under `entity_type` with `reason`, now, counting
// the try as caught up when the round is. A newer version replaces the one held.
Status HoldPulled(KindCall& call, const wire::Kind& kind, std::string_view entity_type,
                  const Json& record, std::string_view reason);
// One more failed try of a held record.
Status NoteHoldFailed(KindCall& call, std::string_view entity_type, std::string_view id,
                      std::string_view reason);
// The kind's holds to try this round.
Result<std::vector<models::SyncPullHold>> HoldsToTry(models::Queries& q,
                                                     std::string_view entity_type);
// The record applied (or was settled as not written): its hold goes. Also a user's drop.
Status ReleaseHold(models::Queries& q, std::string_view entity_type, std::string_view id);
// A user's retry: the hold counts as waiting again and is tried next round. Errors: "retry
// is not supported for %s" for a type no pulled kind has; "the record is no longer held".
Status RetryHold(models::Queries& q, std::string_view entity_type, std::string_view id);
// Every hold, for the review of what failed to sync.
Result<std::vector<models::SyncPullHold>> ListHolds(models::Queries& q);
// The holds listed as failed (kHoldCaughtUpTriesBeforeFailed caught-up failures or more),
// newest first, and the number of the others, still waiting.
Result<std::vector<models::FailedSyncPullHold>> FailedHolds(models::Queries& q);
Result<std::int64_t> WaitingHoldCount(models::Queries& q);

}  // namespace norvessa::sync
