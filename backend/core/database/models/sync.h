#pragma once

// sync.sql and sync_quarantine.sql: each kind's push and pull cursors, and the rows the
// cloud refused for good.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct SyncState {
  std::int64_t ID = 0;
  std::string EntityType;
  std::optional<std::string> LastPushedAt;
  std::optional<std::string> LastPulledAt;
  std::string UpdatedAt;
  std::optional<std::int64_t> LastPushedRow;

  static constexpr std::array<std::string_view, 6> kColumns{
      "id", "entity_type", "last_pushed_at", "last_pulled_at", "updated_at", "last_pushed_row"};
  template <class = void>
  auto Fields() {
    return Tie(ID, EntityType, LastPushedAt, LastPulledAt, UpdatedAt, LastPushedRow);
  }
};

// A NULL cursor keeps the stored one; the push cursor's row goes with its time.
struct UpsertSyncStateParams {
  std::string EntityType;
  std::optional<std::string> LastPushedAt;
  std::optional<std::int64_t> LastPushedRow;
  std::optional<std::string> LastPulledAt;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, LastPushedAt, LastPushedRow, LastPulledAt);
  }
};

struct SyncQuarantine {
  std::int64_t ID = 0;
  std::string EntityType;
  std::string EntityUuid;
  std::string Reason;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 5> kColumns{"id", "entity_type", "entity_uuid",
                                                            "reason", "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, EntityType, EntityUuid, Reason, CreatedAt);
  }
};

struct UpsertSyncQuarantineParams {
  std::string EntityType;
  std::string EntityUuid;
  std::string Reason;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid, Reason);
  }
};

struct DeleteSyncQuarantineParams {
  std::string EntityType;
  std::string EntityUuid;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid);
  }
};

#define NV_SYNC_STATE_COLUMNS \
  "id, entity_type, last_pushed_at, last_pulled_at, updated_at, last_pushed_row"

inline constexpr std::string_view kGetSyncState =
    "-- name: GetSyncState :one\n"
    "SELECT " NV_SYNC_STATE_COLUMNS " FROM sync_state WHERE entity_type = ?";

inline constexpr std::string_view kUpsertSyncState =
    "-- name: UpsertSyncState :one\n"
    "INSERT INTO sync_state (entity_type, last_pushed_at, last_pushed_row, last_pulled_at)\n"
    "VALUES (?1, ?2, CASE WHEN ?2 IS NULL THEN NULL ELSE ?3 END, ?4)\n"
    "ON CONFLICT (entity_type) DO UPDATE SET\n"
    "  last_pushed_row = CASE WHEN excluded.last_pushed_at IS NULL THEN last_pushed_row\n"
    "                         ELSE excluded.last_pushed_row END,\n"
    "  last_pushed_at = COALESCE(excluded.last_pushed_at, last_pushed_at),\n"
    "  last_pulled_at = COALESCE(excluded.last_pulled_at, last_pulled_at),\n"
    "  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "RETURNING " NV_SYNC_STATE_COLUMNS;

inline constexpr std::string_view kCountSyncQuarantineForEntity =
    "-- name: CountSyncQuarantineForEntity :one\n"
    "SELECT COUNT(*) FROM sync_quarantine WHERE entity_type = ?";

inline constexpr std::string_view kListSyncQuarantine =
    "-- name: ListSyncQuarantine :many\n"
    "SELECT id, entity_type, entity_uuid, reason, created_at FROM sync_quarantine\n"
    "ORDER BY created_at DESC, id DESC";

inline constexpr std::string_view kUpsertSyncQuarantine =
    "-- name: UpsertSyncQuarantine :exec\n"
    "INSERT INTO sync_quarantine (entity_type, entity_uuid, reason) VALUES (?, ?, ?)\n"
    "ON CONFLICT (entity_type, entity_uuid) DO UPDATE SET reason = excluded.reason";

inline constexpr std::string_view kDeleteSyncQuarantine =
    "-- name: DeleteSyncQuarantine :exec\n"
    "DELETE FROM sync_quarantine WHERE entity_type = ? AND entity_uuid = ?";

}  // namespace norvessa::models
