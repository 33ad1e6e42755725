#pragma once

// role_nav_access.sql: which sections of the interface each role sees. Grants are removed
// outright; whoever removes one records the removal for sync. A grant's uuid is made from
// its role's name and its key (RoleNavAccessUUID), so the grant every station seeded or
// granted is one record everywhere, and its removal reaches them all.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct AddRoleNavAccessParams {
  std::optional<std::string> Uuid;
  std::int64_t RoleID = 0;
  std::string NavKey;

  template <class = void>
  auto Fields() const {
    return Tie(Uuid, RoleID, NavKey);
  }
};

struct ListRoleNavAccessRow {
  std::string RoleName;
  std::string NavKey;

  static constexpr std::array<std::string_view, 2> kColumns{"role_name", "nav_key"};
  template <class = void>
  auto Fields() {
    return Tie(RoleName, NavKey);
  }
};

// A grant the role already holds is left as it is.
inline constexpr std::string_view kAddRoleNavAccess = R"sql(-- name: AddRoleNavAccess :exec
INSERT INTO role_nav_access (uuid, role_id, nav_key, created_at)
VALUES (?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
ON CONFLICT (role_id, nav_key) DO NOTHING)sql";

inline constexpr std::string_view kListRoleNavAccess = R"sql(-- name: ListRoleNavAccess :many
SELECT r.name AS role_name, a.nav_key
FROM role_nav_access a
JOIN roles r ON r.id = a.role_id
ORDER BY r.name ASC, a.nav_key ASC)sql";

struct RoleNavAccessKey {
  std::optional<std::string> Uuid;
  std::string NavKey;

  static constexpr std::array<std::string_view, 2> kColumns{"uuid", "nav_key"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, NavKey);
  }
};

inline constexpr std::string_view kListRoleNavAccessByRole =
    R"sql(-- name: ListRoleNavAccessByRole :many
SELECT uuid, nav_key FROM role_nav_access WHERE role_id = ? ORDER BY nav_key)sql";

struct DeleteRoleNavAccessKeyParams {
  std::int64_t RoleID = 0;
  std::string NavKey;

  template <class = void>
  auto Fields() const {
    return Tie(RoleID, NavKey);
  }
};

inline constexpr std::string_view kDeleteRoleNavAccessKey =
    R"sql(-- name: DeleteRoleNavAccessKey :exec
DELETE FROM role_nav_access WHERE role_id = ? AND nav_key = ?)sql";

inline constexpr std::string_view kDeleteRoleNavAccessByUUID =
    R"sql(-- name: DeleteRoleNavAccessByUUID :exec
DELETE FROM role_nav_access WHERE uuid = ?)sql";

// The uuid of the grant of `nav_key` to the role named `role_name`: the link UUID of
// "<role name>:<key>". The table file and the migration that name the seeded grants make
// the same id with the SQL function nv_link_uuid.
std::string RoleNavAccessUUID(std::string_view role_name, std::string_view nav_key);

}  // namespace norvessa::models
