#pragma once

// sync_pull_holds: pulled records the station could not write yet, kept whole until they
// apply, a newer version replaces them or a user drops them. Functions over the caller's
// Dbtx, beside Queries.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"

namespace norvessa::models {

struct SyncPullHold {
  std::int64_t ID = 0;
  std::string EntityType;
  std::string EntityID;
  std::string Record;
  std::string RecordTime;
  std::string Reason;
  std::string FirstTriedAt;
  std::string LastTriedAt;
  std::int64_t Tries = 0;
  std::int64_t CaughtUpTries = 0;

  static constexpr std::array<std::string_view, 10> kColumns{
      "id",     "entity_type",    "entity_id",     "record", "record_time",
      "reason", "first_tried_at", "last_tried_at", "tries",  "caught_up_tries"};
  template <class = void>
  auto Fields() {
    return Tie(ID, EntityType, EntityID, Record, RecordTime, Reason, FirstTriedAt, LastTriedAt,
               Tries, CaughtUpTries);
  }
};

// A record that failed to apply. A newer version (a later record time) replaces the one
// held and starts its count again; the same version counts one more try; an older one
// leaves the hold as it is.
struct UpsertSyncPullHoldParams {
  std::string EntityType;
  std::string EntityID;
  std::string Record;
  std::string RecordTime;
  std::string Reason;
  std::string Now;
  std::int64_t CaughtUp = 0;  // 1: this round is a caught-up round
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityID, Record, RecordTime, Reason, Now, CaughtUp);
  }
};

// One more failed try of the held record.
struct RecordSyncPullHoldTryParams {
  std::string Reason;
  std::string Now;
  std::int64_t CaughtUp = 0;
  std::string EntityType;
  std::string EntityID;
  template <class = void>
  auto Fields() const {
    return Tie(Reason, Now, CaughtUp, EntityType, EntityID);
  }
};

struct ListSyncPullHoldsToTryParams {
  std::string EntityType;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, Limit);
  }
};

struct SyncPullHoldKey {
  std::string EntityType;
  std::string EntityID;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityID);
  }
};

// A hold as the review of what failed to sync lists it, without the record it keeps.
struct FailedSyncPullHold {
  std::string EntityType;
  std::string EntityID;
  std::string Reason;
  std::string FirstTriedAt;
  std::int64_t CaughtUpTries = 0;

  static constexpr std::array<std::string_view, 5> kColumns{
      "entity_type", "entity_id", "reason", "first_tried_at", "caught_up_tries"};
  template <class = void>
  auto Fields() {
    return Tie(EntityType, EntityID, Reason, FirstTriedAt, CaughtUpTries);
  }
};

#define NV_SYNC_PULL_HOLD_COLUMNS                                                            \
  "id, entity_type, entity_id, record, record_time, reason, first_tried_at, last_tried_at, " \
  "tries, caught_up_tries"

inline constexpr std::string_view kUpsertSyncPullHold = R"sql(-- name: UpsertSyncPullHold :exec
INSERT INTO sync_pull_holds (entity_type, entity_id, record, record_time, reason,
                             first_tried_at, last_tried_at, tries, caught_up_tries)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 1, ?7)
ON CONFLICT (entity_type, entity_id) DO UPDATE SET
    tries = CASE WHEN excluded.record_time > record_time THEN 1 ELSE tries + 1 END,
    caught_up_tries = CASE WHEN excluded.record_time > record_time THEN excluded.caught_up_tries
                           ELSE caught_up_tries + excluded.caught_up_tries END,
    first_tried_at = CASE WHEN excluded.record_time > record_time THEN excluded.first_tried_at
                          ELSE first_tried_at END,
    record = excluded.record,
    reason = excluded.reason,
    last_tried_at = excluded.last_tried_at,
    record_time = excluded.record_time
WHERE excluded.record_time >= sync_pull_holds.record_time)sql";

inline constexpr std::string_view kRecordSyncPullHoldTry =
    R"sql(-- name: RecordSyncPullHoldTry :exec
UPDATE sync_pull_holds SET reason = ?, last_tried_at = ?, tries = tries + 1,
    caught_up_tries = caught_up_tries + ?
WHERE entity_type = ? AND entity_id = ?)sql";

inline constexpr std::string_view kListSyncPullHoldsToTry =
    R"sql(-- name: ListSyncPullHoldsToTry :many
SELECT )sql" NV_SYNC_PULL_HOLD_COLUMNS R"sql( FROM sync_pull_holds
WHERE entity_type = ? ORDER BY first_tried_at, id LIMIT ?)sql";

inline constexpr std::string_view kListSyncPullHolds = R"sql(-- name: ListSyncPullHolds :many
SELECT )sql" NV_SYNC_PULL_HOLD_COLUMNS R"sql( FROM sync_pull_holds
ORDER BY first_tried_at, id)sql";

inline constexpr std::string_view kDeleteSyncPullHold = R"sql(-- name: DeleteSyncPullHold :exec
DELETE FROM sync_pull_holds WHERE entity_type = ? AND entity_id = ?)sql";

// A user's retry: the hold counts as waiting again and is tried in the next round.
inline constexpr std::string_view kResetSyncPullHold = R"sql(-- name: ResetSyncPullHold :exec
UPDATE sync_pull_holds SET caught_up_tries = 0 WHERE entity_type = ? AND entity_id = ?)sql";

// Holds that failed in at least ?1 caught-up rounds, newest first; the others are waiting.
inline constexpr std::string_view kListFailedSyncPullHolds =
    R"sql(-- name: ListFailedSyncPullHolds :many
SELECT entity_type, entity_id, reason, first_tried_at, caught_up_tries FROM sync_pull_holds
WHERE caught_up_tries >= ? ORDER BY first_tried_at DESC, id DESC)sql";

inline constexpr std::string_view kCountWaitingSyncPullHolds =
    R"sql(-- name: CountWaitingSyncPullHolds :one
SELECT COUNT(*) FROM sync_pull_holds WHERE caught_up_tries < ?)sql";

#undef NV_SYNC_PULL_HOLD_COLUMNS

Status UpsertSyncPullHold(Dbtx& db, const UpsertSyncPullHoldParams& params);
Status RecordSyncPullHoldTry(Dbtx& db, const RecordSyncPullHoldTryParams& params);
// Oldest first try first.
Result<std::vector<SyncPullHold>> ListSyncPullHoldsToTry(
    Dbtx& db, const ListSyncPullHoldsToTryParams& params);
Result<std::vector<SyncPullHold>> ListSyncPullHolds(Dbtx& db);
Status DeleteSyncPullHold(Dbtx& db, const SyncPullHoldKey& key);
// False when nothing of that key is held.
Result<bool> ResetSyncPullHold(Dbtx& db, const SyncPullHoldKey& key);
Result<std::vector<FailedSyncPullHold>> ListFailedSyncPullHolds(Dbtx& db,
                                                                std::int64_t min_caught_up_tries);
Result<std::int64_t> CountWaitingSyncPullHolds(Dbtx& db, std::int64_t min_caught_up_tries);

}  // namespace norvessa::models
