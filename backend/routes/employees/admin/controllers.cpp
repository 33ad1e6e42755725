#include "routes/employees/admin/controllers.h"

#include "core/helpers/body_map.h"
#include "routes/employees/admin/validations.h"

namespace norvessa::routes::admin {

AdminSetupResponseWrapper AdminController::CheckAdminSetup() {
  auto r = service_->CheckAdminExists();
  return AdminSetupResponseWrapper{r.success, r.message, r.data};
}

CreateAdminResponse AdminController::CreateFirstAdmin(const CreateFirstAdminRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, CreateFirstAdminRules()); !st) {
    return CreateAdminResponse{false, st.error().message, {}};
  }
  auto r = service_->CreateFirstAdmin(request);
  if (!r.success) return CreateAdminResponse{false, r.message, {}};
  return CreateAdminResponse{true, r.message, std::move(*r.data)};
}

AdminController NewAdminController(AdminService& service) { return AdminController(service); }

}  // namespace norvessa::routes::admin
