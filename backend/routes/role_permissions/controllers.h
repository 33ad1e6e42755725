#pragma once

#include <string>
#include <vector>

#include "routes/role_permissions/services.h"

namespace norvessa::routes::role_permissions {

class RoleAccessController {
 public:
  explicit RoleAccessController(RoleAccessService& service) : service_(&service) {}

  APIResponse<ListRoleNavAccessResponse> ListNavAccess() { return service_->ListNavAccess(); }
  APIResponse<RoleNavAccess> SetNavAccess(std::string role_name,
                                          std::vector<std::string> nav_keys) {
    return service_->SetNavAccess({std::move(role_name), std::move(nav_keys)});
  }

 private:
  RoleAccessService* service_;
};

inline RoleAccessController NewRoleAccessController(RoleAccessService& service) {
  return RoleAccessController(service);
}

}  // namespace norvessa::routes::role_permissions
