#pragma once

// Records of the weekly staff schedules: a block as the interface sees it, the body of a
// save and the list payload.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::staff_schedules {

template <class T>
using APIResponse = types::APIResponse<T>;

// `notes` is left out when NULL; a stored empty text is sent as "".
struct StaffSchedule {
  std::string uuid = {};
  std::string employee_uuid = {};
  std::string employee_name = {};
  std::int64_t day_of_week = 0;
  std::string start_time = {};
  std::string end_time = {};
  std::optional<std::string> notes = {};
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(StaffSchedule, NV_FIELD("uuid", uuid), NV_FIELD("employeeUuid", employee_uuid),
                 NV_FIELD("employeeName", employee_name), NV_FIELD("dayOfWeek", day_of_week),
                 NV_FIELD("startTime", start_time), NV_FIELD("endTime", end_time),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

// `uuid` absent or empty: a new block. `notes` absent keeps the stored notes on update.
struct UpsertStaffScheduleRequest {
  std::optional<std::string> uuid = {};
  std::string employee_uuid = {};
  std::int64_t day_of_week = 0;
  std::string start_time = {};
  std::string end_time = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(UpsertStaffScheduleRequest, NV_FIELD_OMITEMPTY("uuid", uuid),
                 NV_FIELD("employeeUuid", employee_uuid), NV_FIELD("dayOfWeek", day_of_week),
                 NV_FIELD("startTime", start_time), NV_FIELD("endTime", end_time),
                 NV_FIELD_OMITEMPTY("notes", notes))
};

struct ListStaffSchedulesResponse {
  std::vector<StaffSchedule> schedules = {};
  NV_JSON_FIELDS(ListStaffSchedulesResponse, NV_FIELD("schedules", schedules))
};

}  // namespace norvessa::routes::staff_schedules
