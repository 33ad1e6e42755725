#pragma once

// The weekly blocks over the query layer. There is no rule table: the save makes its own
// checks, in a fixed order, each with its own texts.

#include <string_view>

#include "core/database/models/staff_schedules.h"
#include "core/database/pool.h"
#include "routes/staff_schedules/types.h"

namespace norvessa::routes::staff_schedules {

class ScheduleService {
 public:
  explicit ScheduleService(database::Pool& pool) : pool_(&pool) {}

  APIResponse<ListStaffSchedulesResponse> ListSchedules();
  // Creates or updates one block; the acting employee only signs the audit entry.
  APIResponse<StaffSchedule> UpsertSchedule(const UpsertStaffScheduleRequest& request,
                                            std::string_view actor_uuid);
  APIResponse<StaffSchedule> DeleteSchedule(std::string_view uuid);

 private:
  database::Pool* pool_;
};

ScheduleService NewScheduleService(database::Pool& pool);

// A zero-padded 24-hour "HH:MM" clock time ("00:00" to "23:59"); texts of that form order
// like the clock.
bool IsClockTime(std::string_view text);

StaffSchedule toStaffSchedule(const models::StaffSchedule& row, std::string employee_name);

}  // namespace norvessa::routes::staff_schedules
