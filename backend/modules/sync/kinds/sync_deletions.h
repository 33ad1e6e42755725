#pragma once

// The deletion records' kind, last of the round: pushed like any kind's rows; a record the
// cloud refuses is logged, never written back; a pulled record is stored, then carried out
// on the table it names, also when it was stored already (a record that comes back to the
// station that made it removes nothing new and changes nothing).

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_deletions.h"
#include "core/database/models/sync_kinds/sync_deletions.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/sync_deletions.h"

namespace norvessa::sync {

namespace kinds {
struct SyncDeletions;
}

// The two conversions.
wire::SyncDeletionRow syncDeletionToRow(const models::SyncDeletion& record);
Result<models::ApplySyncedSyncDeletionParams> rowToApplySyncedSyncDeletionParams(
    const wire::SyncDeletionRow& row);

template <>
struct KindTraits<kinds::SyncDeletions> {
  using Row = models::SyncDeletion;
  using Wire = wire::SyncDeletionRow;
  using Params = models::ApplySyncedSyncDeletionParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("syncDeletions");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr bool kAdoptsRejected = false;
  static constexpr KindTexts kTexts{
      .log_conflict = "sync: failed to log sync deletion conflict {}: {}",
      .flag_conflict = "",
      .adopt = "",
      .apply_pulled = "sync: failed to log pulled sync deletion {}: {}",
      .convert_pulled = "sync: failed to convert pulled sync deletion {}: {}",
      .carry_out = "sync: failed to apply pulled sync deletion {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
  static Status CarryOut(models::Queries& q, const Wire& record);
};

}  // namespace norvessa::sync
