#pragma once

// The first-run question and the creation of the first administrator, for the interface's
// bound methods. The error value of both is always empty, so they return the answer alone.

#include "routes/employees/admin/services.h"

namespace norvessa::routes::admin {

class AdminController {
 public:
  explicit AdminController(AdminService& service) : service_(&service) {}

  AdminSetupResponseWrapper CheckAdminSetup();
  CreateAdminResponse CreateFirstAdmin(const CreateFirstAdminRequest& request);

 private:
  AdminService* service_;
};

AdminController NewAdminController(AdminService& service);

}  // namespace norvessa::routes::admin
