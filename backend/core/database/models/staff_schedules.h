#pragma once

// staff_schedules.sql: the weekly blocks of hours each employee is expected in, their read,
// list, save and soft deletion.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

struct StaffSchedule {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string EmployeeUuid;
  std::int64_t DayOfWeek = 0;
  std::string StartTime;
  std::string EndTime;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 10> kColumns{
      "id",       "uuid",  "employee_uuid", "day_of_week", "start_time",
      "end_time", "notes", "created_at",    "updated_at",  "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, EmployeeUuid, DayOfWeek, StartTime, EndTime, Notes, CreatedAt, UpdatedAt,
               DeletedAt);
  }
};

// A block with its employee's name.
struct ListAllStaffSchedulesRow {
  StaffSchedule schedule;
  std::string EmployeeName;

  static constexpr auto kColumns =
      ConcatColumns(StaffSchedule::kColumns, std::array<std::string_view, 1>{"employee_name"});
  template <class = void>
  auto Fields() {
    return TieAfter(schedule.Fields(), EmployeeName);
  }
};

struct UpsertStaffScheduleParams {
  std::string Uuid;
  std::string EmployeeUuid;
  std::int64_t DayOfWeek = 0;
  std::string StartTime;
  std::string EndTime;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, EmployeeUuid, DayOfWeek, StartTime, EndTime, Notes);
  }
};

inline constexpr std::string_view kGetStaffScheduleByUUID =
    R"sql(-- name: GetStaffScheduleByUUID :one
SELECT id, uuid, employee_uuid, day_of_week, start_time, end_time, notes, created_at,
       updated_at, deleted_at
FROM staff_schedules WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

// Blocks of inactive employees stay; those of a soft-deleted employee leave the list.
inline constexpr std::string_view kListAllStaffSchedules =
    R"sql(-- name: ListAllStaffSchedules :many
SELECT s.id, s.uuid, s.employee_uuid, s.day_of_week, s.start_time, s.end_time, s.notes,
       s.created_at, s.updated_at, s.deleted_at, e.full_name AS employee_name
FROM staff_schedules s
JOIN employees e ON e.uuid = s.employee_uuid AND e.deleted_at IS NULL
WHERE s.deleted_at IS NULL
ORDER BY s.day_of_week ASC, s.start_time ASC, s.id ASC)sql";

// A block never moves to another employee: an existing uuid keeps its employee_uuid.
inline constexpr std::string_view kUpsertStaffSchedule =
    R"sql(-- name: UpsertStaffSchedule :one
INSERT INTO staff_schedules (uuid, employee_uuid, day_of_week, start_time, end_time, notes)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  day_of_week = excluded.day_of_week,
  start_time = excluded.start_time,
  end_time = excluded.end_time,
  notes = excluded.notes,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, employee_uuid, day_of_week, start_time, end_time, notes, created_at,
          updated_at, deleted_at)sql";

inline constexpr std::string_view kSoftDeleteStaffSchedule =
    R"sql(-- name: SoftDeleteStaffSchedule :one
UPDATE staff_schedules
SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, employee_uuid, day_of_week, start_time, end_time, notes, created_at,
          updated_at, deleted_at)sql";

}  // namespace norvessa::models
