#pragma once

// sync_deletions.sql: the record of a hard-deleted row of a synchronised table, so the
// deletion reaches the cloud. One record per entity; a second deletion leaves the first.

#include <string>
#include <string_view>
#include <tuple>

namespace norvessa::models {

struct CreateSyncDeletionParams {
  std::string EntityType;
  std::string EntityUuid;
  std::string DeletedAt;

  auto Fields() const { return std::tie(EntityType, EntityUuid, DeletedAt); }
};

inline constexpr std::string_view kCreateSyncDeletion = R"sql(-- name: CreateSyncDeletion :exec
INSERT INTO sync_deletions (entity_type, entity_uuid, deleted_at) VALUES (?, ?, ?)
ON CONFLICT (entity_type, entity_uuid) DO NOTHING)sql";

}  // namespace norvessa::models
