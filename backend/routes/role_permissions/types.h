#pragma once

// Records of the role navigation access.

#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::role_permissions {

// `navKeys` is null for a role without any key in the list, [] for an emptied replacement.
struct RoleNavAccess {
  std::string role_name;
  std::optional<std::vector<std::string>> nav_keys;
  NV_JSON_FIELDS(RoleNavAccess, NV_FIELD("roleName", role_name), NV_FIELD("navKeys", nav_keys))
};

struct ListRoleNavAccessResponse {
  std::vector<RoleNavAccess> roles;
  NV_JSON_FIELDS(ListRoleNavAccessResponse, NV_FIELD("roles", roles))
};

struct SetRoleNavAccessRequest {
  std::string role_name;
  std::vector<std::string> nav_keys;
  NV_JSON_FIELDS(SetRoleNavAccessRequest, NV_FIELD("roleName", role_name),
                 NV_FIELD("navKeys", nav_keys))
};

using types::APIResponse;

}  // namespace norvessa::routes::role_permissions
