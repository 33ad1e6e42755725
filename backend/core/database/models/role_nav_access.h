#pragma once

// role_nav_access.sql: which sections of the interface each role sees. Grants are removed
// outright; whoever removes one records the removal for sync.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace norvessa::models {

struct AddRoleNavAccessParams {
  std::optional<std::string> Uuid;
  std::int64_t RoleID = 0;
  std::string NavKey;

  auto Fields() const { return std::tie(Uuid, RoleID, NavKey); }
};

struct ListRoleNavAccessRow {
  std::string RoleName;
  std::string NavKey;

  static constexpr std::array<std::string_view, 2> kColumns{"role_name", "nav_key"};
  auto Fields() { return std::tie(RoleName, NavKey); }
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

inline constexpr std::string_view kListRoleNavAccessUuidsByRole =
    R"sql(-- name: ListRoleNavAccessUuidsByRole :many
SELECT uuid FROM role_nav_access WHERE role_id = ? AND uuid IS NOT NULL)sql";

inline constexpr std::string_view kClearRoleNavAccess = R"sql(-- name: ClearRoleNavAccess :exec
DELETE FROM role_nav_access WHERE role_id = ?)sql";

inline constexpr std::string_view kDeleteRoleNavAccessByUUID =
    R"sql(-- name: DeleteRoleNavAccessByUUID :exec
DELETE FROM role_nav_access WHERE uuid = ?)sql";

}  // namespace norvessa::models
