#pragma once

// The login and the calling employee's own account: lookups, details and password.

#include <string_view>

#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/auth/types.h"

namespace norvessa::routes::auth {

class LoginService {
 public:
  explicit LoginService(database::Pool& pool) : pool_(&pool) {}

  APIResponse<LoginResponse> Login(const LoginRequest& request);
  APIResponse<EmployeeDetail> GetEmployeeByUUID(std::string_view uuid);
  APIResponse<EmployeeDetail> GetEmployeeByUsername(std::string_view username);
  APIResponse<EmployeeDetail> UpdateDetails(const UpdateDetailsRequest& request);
  APIResponse<EmployeeDetail> ChangePassword(const ChangePasswordRequest& request);

 private:
  database::Pool* pool_;
};

// One conversion for both row shapes; the photo is read on `queries` and left out when the
// upload cannot be read.
EmployeeDetail ToEmployeeDetail(models::Queries& queries, const models::EmployeeRow& row);

LoginService NewLoginService(database::Pool& pool);

}  // namespace norvessa::routes::auth
