/*
 * Holds the SQL and parameters that move staff schedules between stores. The feed pages through
 * rows by time and id, and the apply statement inserts a pulled copy or overwrites the stored one
 * if the copy wins. The lookup by uuid shows which row a pulled copy met.
 */
#pragma once

// The staff schedules kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/staff_schedules.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// Values of one pulled schedule. The station's own row id is absent, since rows are matched by
// uuid across stores.
struct ApplySyncedStaffScheduleParams {
  std::string Uuid;
  std::string EmployeeUuid;
  std::int64_t DayOfWeek = 0;
  std::string StartTime;
  std::string EndTime;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // This order follows the statement's numbered parameters: Uuid is ?1, DeletedAt ?9 and Adopt
    // ?10. Moving a member here without renumbering the SQL would store values in the wrong
    // columns.
    return Tie(Uuid, EmployeeUuid, DayOfWeek, StartTime, EndTime, Notes, CreatedAt, UpdatedAt,
               DeletedAt, Adopt);
  }
};

#define NV_SYNC_STAFF_SCHEDULE_COLUMNS_                                             \
  "id, uuid, employee_uuid, day_of_week, start_time, end_time, notes, created_at, " \
  "updated_at, deleted_at"

// The pair comparison lets a page end between rows that share a time: after cursor (T, 5), the row
// (T, 6) comes next and (T, 5) is not repeated. Soft-deleted rows are included, so deletions
// travel too.
inline constexpr std::string_view kListStaffSchedulesChangedSince =
    "-- name: ListStaffSchedulesChangedSince :many\n"
    "SELECT " NV_SYNC_STAFF_SCHEDULE_COLUMNS_
    " FROM staff_schedules\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// When the stored row is later, or equal without Adopt, the WHERE blocks the update and RETURNING
// gives no row. A null DeletedAt in a winning copy clears the stored one.
inline constexpr std::string_view kApplySyncedStaffSchedule =
    "-- name: ApplySyncedStaffSchedule :one\n"
    "INSERT INTO staff_schedules (\n"
    "  uuid, employee_uuid, day_of_week, start_time, end_time, notes, created_at,\n"
    "  updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  employee_uuid = excluded.employee_uuid,\n"
    "  day_of_week = excluded.day_of_week,\n"
    "  start_time = excluded.start_time,\n"
    "  end_time = excluded.end_time,\n"
    "  notes = excluded.notes,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE staff_schedules.updated_at < excluded.updated_at\n"
    "   OR (?10 = 1 AND staff_schedules.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_STAFF_SCHEDULE_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetStaffScheduleForSync =
    "-- name: GetStaffScheduleForSync :one\n"
    "SELECT " NV_SYNC_STAFF_SCHEDULE_COLUMNS_ " FROM staff_schedules WHERE uuid = ?";

#undef NV_SYNC_STAFF_SCHEDULE_COLUMNS_

Result<std::vector<StaffSchedule>> ListStaffSchedulesChangedSince(Dbtx& db,
                                                                  const ChangedSinceParams& params);
Result<StaffSchedule> GetStaffScheduleForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<StaffSchedule> ApplySyncedStaffSchedule(Dbtx& db,
                                               const ApplySyncedStaffScheduleParams& params);

}  // namespace norvessa::models
