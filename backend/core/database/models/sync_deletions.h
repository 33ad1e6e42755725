#pragma once

// sync_deletions.sql: the record of a hard-deleted row of a synchronised table, so the
// deletion reaches the cloud. One record per entity; a second deletion moves that record's
// times to the new one, so the second removal travels too.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct SyncDeletion {
  std::int64_t ID = 0;
  std::string EntityType;
  std::string EntityUuid;
  std::string DeletedAt;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 5> kColumns{"id", "entity_type", "entity_uuid",
                                                            "deleted_at", "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, EntityType, EntityUuid, DeletedAt, CreatedAt);
  }
};

// The record is written at `DeletedAt`, which is also its feed time.
struct CreateSyncDeletionParams {
  std::string EntityType;
  std::string EntityUuid;
  std::string DeletedAt;

  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid, DeletedAt);
  }
};

inline constexpr std::string_view kCreateSyncDeletion = R"sql(-- name: CreateSyncDeletion :exec
INSERT INTO sync_deletions (entity_type, entity_uuid, deleted_at, created_at)
VALUES (?1, ?2, ?3, ?3)
ON CONFLICT (entity_type, entity_uuid) DO UPDATE SET
    deleted_at = excluded.deleted_at,
    created_at = excluded.created_at)sql";

}  // namespace norvessa::models
