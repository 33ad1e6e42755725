#pragma once

#include <string_view>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/validator/validator.h"
#include "routes/employees/staff/services.h"

namespace norvessa::routes::staff {

// Forwards to the service: this domain has no rule table, the service checks its input,
// beyond the bounds every text field has.
class StaffController {
 public:
  explicit StaffController(StaffService& service) : service_(&service) {}

  APIResponse<ListStaffResponse> ListStaff() { return service_->ListStaff(); }
  APIResponse<StaffMember> GetStaffByUUID(std::string_view uuid) {
    return service_->GetStaffByUUID(uuid);
  }
  APIResponse<StaffMember> UpsertStaff(std::string_view acting_employee_uuid,
                                       const UpsertStaffRequest& request) {
    Json body = helpers::BuildBodyMap(request);
    if (auto st = validator::Validate(body, {}); !st)
      return helpers::Invalid<StaffMember>(st.error());
    return service_->UpsertStaff(request, acting_employee_uuid);
  }
  APIResponse<StaffMember> SetStaffActive(std::string_view uuid, bool active) {
    return service_->SetStaffActive({std::string(uuid), active});
  }

 private:
  StaffService* service_;
};

inline StaffController NewStaffController(StaffService& service) {
  return StaffController(service);
}

}  // namespace norvessa::routes::staff
