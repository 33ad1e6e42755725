#pragma once

// stations.sql: the record of this workstation. Making a station primary is
// UpdateStationPrimary (clear the others) then SetStationPrimary or an upsert with the flag;
// callers run the two in one transaction.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct Station {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::int64_t IsPrimary = 0;
  std::string Settings;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 8> kColumns{
      "id", "uuid", "name", "is_primary", "settings", "created_at", "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, Name, IsPrimary, Settings, CreatedAt, UpdatedAt, DeletedAt);
  }
};

struct UpsertStationByUUIDParams {
  std::string Uuid;
  std::string Name;
  std::int64_t IsPrimary = 0;
  std::string Settings;

  template <class = void>
  auto Fields() const {
    return Tie(Uuid, Name, IsPrimary, Settings);
  }
};

#define NV_STATION_COLUMNS \
  "id, uuid, name, is_primary, settings, created_at, updated_at, deleted_at"

inline constexpr std::string_view kCountStations = R"sql(-- name: CountStations :one
SELECT COUNT(*) FROM station WHERE deleted_at IS NULL)sql";

inline constexpr std::string_view kGetPrimaryStation =
    "-- name: GetPrimaryStation :one\n"
    "SELECT " NV_STATION_COLUMNS
    " FROM station WHERE is_primary = 1 AND deleted_at IS NULL LIMIT 1";

inline constexpr std::string_view kGetStationByUUID =
    "-- name: GetStationByUUID :one\n"
    "SELECT " NV_STATION_COLUMNS " FROM station WHERE uuid = ? AND deleted_at IS NULL";

inline constexpr std::string_view kListStations =
    "-- name: ListStations :many\n"
    "SELECT " NV_STATION_COLUMNS " FROM station WHERE deleted_at IS NULL ORDER BY created_at DESC";

inline constexpr std::string_view kUpsertStationByUUID =
    "-- name: UpsertStationByUUID :one\n"
    "INSERT INTO station (uuid, name, is_primary, settings, created_at, updated_at)\n"
    "VALUES (?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
    "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))\n"
    "ON CONFLICT (uuid) DO UPDATE SET name = excluded.name, settings = excluded.settings,\n"
    "  is_primary = excluded.is_primary, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "RETURNING " NV_STATION_COLUMNS;

inline constexpr std::string_view kSetStationPrimary =
    "-- name: SetStationPrimary :one\n"
    "UPDATE station SET is_primary = 1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_STATION_COLUMNS;

#undef NV_STATION_COLUMNS

// Soft-deleted rows included.
inline constexpr std::string_view kUpdateStationPrimary =
    R"sql(-- name: UpdateStationPrimary :exec
UPDATE station SET is_primary = 0, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE is_primary = 1 AND uuid <> ?)sql";

inline constexpr std::string_view kDeleteStationByUUID = R"sql(-- name: DeleteStationByUUID :exec
UPDATE station SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                   updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL)sql";

inline constexpr std::string_view kRestoreStationByUUID =
    R"sql(-- name: RestoreStationByUUID :exec
UPDATE station SET deleted_at = NULL, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NOT NULL)sql";

inline constexpr std::string_view kPermanentDeleteStationByUUID =
    R"sql(-- name: PermanentDeleteStationByUUID :exec
DELETE FROM station WHERE uuid = ?)sql";

}  // namespace norvessa::models
