#pragma once

// sync_conflicts: the log of every clash between a station's copy of a record and the
// cloud's, written by the sync round (one row per copy that lost) and closed by a review.
// The statements are functions over the caller's Dbtx, beside Queries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/query.h"

namespace norvessa::models {

struct SyncConflict {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string EntityType;
  std::string EntityUuid;
  std::string DiscardedData;
  std::optional<std::string> KeptData;
  std::string KeptSource;
  std::string CreatedAt;
  std::optional<std::string> ResolvedAt;
  std::optional<std::string> ResolvedBy;
  std::optional<std::string> Resolution;

  static constexpr std::array<std::string_view, 11> kColumns{
      "id",          "uuid",       "entity_type", "entity_uuid", "discarded_data", "kept_data",
      "kept_source", "created_at", "resolved_at", "resolved_by", "resolution"};
  auto Fields() {
    return std::tie(ID, Uuid, EntityType, EntityUuid, DiscardedData, KeptData, KeptSource,
                    CreatedAt, ResolvedAt, ResolvedBy, Resolution);
  }
};

struct CreateSyncConflictParams {
  std::string Uuid;
  std::string EntityType;
  std::string EntityUuid;
  std::string DiscardedData;
  std::optional<std::string> KeptData;
  std::string KeptSource;
  auto Fields() const {
    return std::tie(Uuid, EntityType, EntityUuid, DiscardedData, KeptData, KeptSource);
  }
};

// An open conflict of one record that already holds this losing copy.
struct OpenSyncConflictExistsParams {
  std::string EntityType;
  std::string EntityUuid;
  std::string KeptSource;
  std::string DiscardedData;
  auto Fields() const { return std::tie(EntityType, EntityUuid, KeptSource, DiscardedData); }
};

#define NV_SYNC_CONFLICT_COLUMNS                                                             \
  "id, uuid, entity_type, entity_uuid, discarded_data, kept_data, kept_source, created_at, " \
  "resolved_at, resolved_by, resolution"

inline constexpr std::string_view kCreateSyncConflict = R"sql(-- name: CreateSyncConflict :one
INSERT INTO sync_conflicts (uuid, entity_type, entity_uuid, discarded_data, kept_data, kept_source)
VALUES (?, ?, ?, ?, ?, ?)
RETURNING )sql" NV_SYNC_CONFLICT_COLUMNS;

inline constexpr std::string_view kOpenSyncConflictExists =
    R"sql(-- name: OpenSyncConflictExists :one
SELECT EXISTS(SELECT 1 FROM sync_conflicts
WHERE entity_type = ? AND entity_uuid = ? AND kept_source = ? AND discarded_data = ?
  AND resolved_at IS NULL))sql";

#undef NV_SYNC_CONFLICT_COLUMNS

// The inserted row, every column; a duplicate uuid fails on the unique constraint.
Result<SyncConflict> CreateSyncConflict(Dbtx& db, const CreateSyncConflictParams& params);
Result<bool> OpenSyncConflictExists(Dbtx& db, const OpenSyncConflictExistsParams& params);

}  // namespace norvessa::models
