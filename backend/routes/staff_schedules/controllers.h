#pragma once

// Forwards to the service; the deletion checks its path UUID first.

#include <string_view>

#include "routes/staff_schedules/services.h"

namespace norvessa::routes::staff_schedules {

class ScheduleController {
 public:
  explicit ScheduleController(ScheduleService& service) : service_(&service) {}

  APIResponse<ListStaffSchedulesResponse> ListSchedules() { return service_->ListSchedules(); }
  APIResponse<StaffSchedule> UpsertSchedule(std::string_view actor_uuid,
                                            const UpsertStaffScheduleRequest& request) {
    return service_->UpsertSchedule(request, actor_uuid);
  }
  APIResponse<StaffSchedule> DeleteSchedule(std::string_view uuid);

 private:
  ScheduleService* service_;
};

ScheduleController NewScheduleController(ScheduleService& service);

}  // namespace norvessa::routes::staff_schedules
