/*
 * Implements the schedule deletion, which answers a malformed UUID as invalid before the service
 * is reached, and the factory that binds a controller to its service.
 */
#include "routes/staff_schedules/controllers.h"

#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"

namespace norvessa::routes::staff_schedules {

APIResponse<StaffSchedule> ScheduleController::DeleteSchedule(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st)
    return helpers::Invalid<StaffSchedule>(st.error());
  return service_->DeleteSchedule(uuid);
}

ScheduleController NewScheduleController(ScheduleService& service) {
  return ScheduleController(service);
}

}  // namespace norvessa::routes::staff_schedules
