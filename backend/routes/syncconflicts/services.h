#pragma once

// The conflict review over the station's database: the open conflicts of one record, the
// overview of every open conflict and of the rows that failed to sync, and a resolution.
// Nothing here announces or wakes the sync engine: the next timed round carries a
// written-back copy.

#include <memory>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/database/pool.h"
#include "routes/syncconflicts/types.h"

namespace norvessa::routes::syncconflicts {

inline constexpr std::string_view kResolved = "Conflict resolved";
inline constexpr std::string_view kLoadConflictsFailed = "Failed to load sync conflicts";
inline constexpr std::string_view kLoadFailedSyncsFailed = "Failed to load failed syncs";
inline constexpr std::string_view kResolveFailed = "Failed to resolve the conflict";
inline constexpr std::string_view kDiffFailedEntry = "Failed to compute sync conflict diff";
// The reason of a held pull, before the reason it was last refused for.
inline constexpr std::string_view kHeldReasonPrefix = "Not applied on this station: ";

class SyncConflictService {
 public:
  explicit SyncConflictService(database::Pool& pool,
                               std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : pool_(&pool), clock_(std::move(clock)) {}

  // The record's own open conflicts, then those of a payment's transactions or of a
  // patient's consultations, each part oldest first.
  APIResponse<ListSyncConflictsResponse> ListUnresolved(std::string_view entity_type,
                                                        std::string_view entity_uuid);
  // The five sections: patients, consultations, appointments, payments (with their
  // transactions), and the rows that failed to sync, newest first.
  APIResponse<ListAllConflictsResponse> ListAll();
  APIResponse<NoData> Resolve(std::string_view conflict_uuid, std::string_view resolution,
                              std::string_view employee_uuid);

 private:
  database::Pool* pool_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace norvessa::routes::syncconflicts
