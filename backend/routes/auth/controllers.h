#pragma once

// Checks each request before the service sees it and passes the envelope through.

#include <string_view>

#include "routes/auth/services.h"

namespace norvessa::routes::auth {

class LoginController {
 public:
  explicit LoginController(LoginService& service) : service_(&service) {}

  APIResponse<LoginResponse> Login(const LoginRequest& request);
  APIResponse<EmployeeDetail> GetEmployeeByUUID(std::string_view uuid);
  APIResponse<EmployeeDetail> GetEmployeeByUsername(std::string_view username);
  APIResponse<EmployeeDetail> UpdateDetails(const UpdateDetailsRequest& request);
  APIResponse<EmployeeDetail> ChangePassword(const ChangePasswordRequest& request);

 private:
  LoginService* service_;
};

LoginController NewLoginController(LoginService& service);

}  // namespace norvessa::routes::auth
