#include "routes/auth/controllers.h"

#include "core/helpers/body_map.h"
#include "core/text/utf8.h"
#include "routes/auth/validations.h"

namespace norvessa::routes::auth {
namespace {

template <class T>
APIResponse<T> Refused(std::string message) {
  return APIResponse<T>(false, std::move(message), T{}, "");
}

}  // namespace

APIResponse<LoginResponse> LoginController::Login(const LoginRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, LoginRules()); !st) {
    return Refused<LoginResponse>(st.error().message);
  }
  return service_->Login(request);
}

APIResponse<EmployeeDetail> LoginController::GetEmployeeByUUID(std::string_view uuid) {
  return service_->GetEmployeeByUUID(uuid);
}

APIResponse<EmployeeDetail> LoginController::GetEmployeeByUsername(std::string_view username) {
  return service_->GetEmployeeByUsername(username);
}

APIResponse<EmployeeDetail> LoginController::UpdateDetails(const UpdateDetailsRequest& request) {
  if (request.uuid.empty()) return Refused<EmployeeDetail>("UUID is required");
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, {}); !st) {
    return Refused<EmployeeDetail>(st.error().message);
  }
  return service_->UpdateDetails(request);
}

APIResponse<EmployeeDetail> LoginController::ChangePassword(const ChangePasswordRequest& request) {
  if (request.uuid.empty() || request.current_password.empty() || request.new_password.empty()) {
    return Refused<EmployeeDetail>("UUID, current password, and new password are required");
  }
  if (text::DecodeUtf8(request.new_password).size() < 8) {
    return Refused<EmployeeDetail>("New password must be at least 8 characters");
  }
  return service_->ChangePassword(request);
}

LoginController NewLoginController(LoginService& service) { return LoginController(service); }

}  // namespace norvessa::routes::auth
