#pragma once

// What every path that saves an account shares: the one form of a user name, the rule
// that live accounts do not share one, and the role object the employee queries return.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"

namespace norvessa::helpers {

inline constexpr std::string_view kUsernameTakenMessage = "This username is already taken";
inline constexpr std::string_view kUsernameTakenError = "username already exists";

// Surrounding white space removed and lower-cased by Unicode code point, as the login
// form and the login rules see a name.
std::string FoldUsername(std::string_view username);

// True when a live account other than `exclude_uuid` (empty: none) already uses the folded
// name. Run it on the caller's write transaction, just before the write.
Result<bool> UsernameTaken(models::Queries& queries, std::string_view folded_username,
                           std::string_view exclude_uuid);

// The role object of an employee row ({"id", "name", "created_at"} as JSON text). A value
// that is absent, not JSON or not an object gives zero values; a key of the wrong kind is
// left at its zero value.
struct RoleObject {
  std::int64_t id = 0;
  std::string name;
  std::string created_at;
};
RoleObject ParseRoleObject(const std::optional<std::string>& role);

}  // namespace norvessa::helpers
