#pragma once

// Which sections of the interface each role sees. It guards no route.

#include <array>
#include <string_view>

#include "core/database/pool.h"
#include "routes/role_permissions/types.h"

namespace norvessa::routes::role_permissions {

// The keys a replacement accepts, compared exactly.
inline constexpr std::array<std::string_view, 12> kNavKeys{
    "dashboard",     "patients", "appointments", "consultations", "drugs", "services",
    "prescriptions", "labs",     "billing",      "reports",       "staff", "settings"};

class RoleAccessService {
 public:
  explicit RoleAccessService(database::Pool& pool) : pool_(&pool) {}

  APIResponse<ListRoleNavAccessResponse> ListNavAccess();
  // Replaces the role's keys in one transaction, recording each removed row for sync.
  APIResponse<RoleNavAccess> SetNavAccess(const SetRoleNavAccessRequest& request);

 private:
  database::Pool* pool_;
};

RoleAccessService NewRoleAccessService(database::Pool& pool);

}  // namespace norvessa::routes::role_permissions
