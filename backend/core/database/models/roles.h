#pragma once

// roles.sql: the four staff roles, looked up by id or by name.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct Role {
  std::int64_t ID = 0;
  std::string Name;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 3> kColumns{"id", "name", "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Name, CreatedAt);
  }
};

inline constexpr std::string_view kGetRoleByID = R"sql(-- name: GetRoleByID :one
SELECT id, name, created_at FROM roles WHERE id = ?)sql";

inline constexpr std::string_view kGetRoleByName = R"sql(-- name: GetRoleByName :one
SELECT id, name, created_at FROM roles WHERE name = ?)sql";

inline constexpr std::string_view kListRoles = R"sql(-- name: ListRoles :many
SELECT id, name, created_at FROM roles ORDER BY name ASC)sql";

}  // namespace norvessa::models
