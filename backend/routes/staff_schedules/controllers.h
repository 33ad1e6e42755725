/*
 * Stands between the HTTP handlers and ScheduleService, returning the same envelope type whether a
 * request is refused here or answered by the service.
 */
#pragma once

// Forwards to the service; the save checks the bounds every text field has, the deletion
// its path UUID.

#include <string_view>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/validator/validator.h"
#include "routes/staff_schedules/services.h"

namespace norvessa::routes::staff_schedules {

class ScheduleController {
 public:
  explicit ScheduleController(ScheduleService& service) : service_(&service) {}

  APIResponse<ListStaffSchedulesResponse> ListSchedules() { return service_->ListSchedules(); }
  APIResponse<StaffSchedule> UpsertSchedule(std::string_view actor_uuid,
                                            const UpsertStaffScheduleRequest& request) {
    Json body = helpers::BuildBodyMap(request);
    // The rule list is empty, so employee, day and times are not judged here; the service checks
    // them in its own order.
    if (auto st = validator::Validate(body, {}); !st) {
      return helpers::Invalid<StaffSchedule>(st.error());
    }
    return service_->UpsertSchedule(request, actor_uuid);
  }
  APIResponse<StaffSchedule> DeleteSchedule(std::string_view uuid);

 private:
  // Not owned: the service must outlive the controller and every copy of it.
  ScheduleService* service_;
};

ScheduleController NewScheduleController(ScheduleService& service);

}  // namespace norvessa::routes::staff_schedules
