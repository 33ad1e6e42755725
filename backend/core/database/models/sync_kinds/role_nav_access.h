#pragma once

// The role navigation grants kind's change feed and apply statement: an append-only grant
// of one navigation key to one role. Only grants with a uuid travel.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct RoleNavAccess {
  std::int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::int64_t RoleID = 0;
  std::string NavKey;
  std::string CreatedAt;
  static constexpr std::array<std::string_view, 5> kColumns{"id", "uuid", "role_id", "nav_key",
                                                            "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, RoleID, NavKey, CreatedAt);
  }
};

struct ApplySyncedRoleNavAccessParams {
  std::optional<std::string> Uuid;
  std::int64_t RoleID = 0;
  std::string NavKey;
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, RoleID, NavKey, CreatedAt);
  }
};

#define NV_SYNC_ROLE_NAV_ACCESS_COLUMNS "id, uuid, role_id, nav_key, created_at"

inline constexpr std::string_view kListRoleNavAccessChangedSince =
    "-- name: ListRoleNavAccessChangedSince :many\n"
    "SELECT " NV_SYNC_ROLE_NAV_ACCESS_COLUMNS
    " FROM role_nav_access WHERE uuid IS NOT NULL AND (created_at, id) > (?1, ?2)"
    " ORDER BY created_at, id LIMIT ?3";

// A grant present under its uuid, or under another uuid for the same role and key (a grant
// an older station drew at random), is the same grant: nothing is written.
inline constexpr std::string_view kApplySyncedRoleNavAccess =
    "-- name: ApplySyncedRoleNavAccess :one\n"
    "INSERT INTO role_nav_access (uuid, role_id, nav_key, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT DO NOTHING\n"
    "RETURNING " NV_SYNC_ROLE_NAV_ACCESS_COLUMNS;

inline constexpr std::string_view kGetRoleNavAccessByUUID =
    "-- name: GetRoleNavAccessByUUID :one\n"
    "SELECT " NV_SYNC_ROLE_NAV_ACCESS_COLUMNS " FROM role_nav_access WHERE uuid = ?";

#undef NV_SYNC_ROLE_NAV_ACCESS_COLUMNS

Result<std::vector<RoleNavAccess>> ListRoleNavAccessChangedSince(Dbtx& db,
                                                                 const ChangedSinceParams& params);
// The inserted row; the no-rows error when the grant was present already.
Result<RoleNavAccess> ApplySyncedRoleNavAccess(Dbtx& db,
                                               const ApplySyncedRoleNavAccessParams& params);
Result<RoleNavAccess> GetRoleNavAccessByUUID(Dbtx& db, std::string_view uuid);

}  // namespace norvessa::models
