/*
 * Declares the record in which one weekly slot of an employee is sent and read back, with the
 * field list at the end fixing both the key names and their order.
 */
#pragma once

// The staff schedules kind's wire record: one weekly slot of an employee.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct StaffScheduleRow {
  std::string id;
  std::string employeeId;
  // An absent key reads as 0, so a record without a day cannot be told from one that says 0.
  std::int64_t dayOfWeek = 0;
  std::string startTime;
  std::string endTime;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const StaffScheduleRow&) const = default;

  NV_JSON_FIELDS(StaffScheduleRow, NV_FIELD("id", id), NV_FIELD("employeeId", employeeId),
                 NV_FIELD("dayOfWeek", dayOfWeek), NV_FIELD("startTime", startTime),
                 NV_FIELD("endTime", endTime), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
