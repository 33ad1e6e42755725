/*
 * Lists, saves and soft-deletes the weekly blocks. A save checks the employee, the day and the
 * times before it touches the database. It then opens one transaction to read the stored block,
 * fill in notes the request left out and write the result. The employee's name and the audit entry
 * come after the commit, on the pool, so they describe what was really stored.
 */
#include "routes/staff_schedules/services.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database/models/queries.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"

namespace norvessa::routes::staff_schedules {
namespace {

// Audit entries are filed and looked up under this text, so changing it would part new entries
// from those already written.
constexpr const char* kEntity = "staff_schedule";

// A refusal carries an empty block, a sentence in the message and a short fixed text in the error.
APIResponse<StaffSchedule> Refusal(std::string message, std::string error) {
  return APIResponse<StaffSchedule>(false, std::move(message), StaffSchedule{}, std::move(error));
}

// A plain range test, unaffected by locale; bytes of non-ASCII characters are simply not digits.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// From the block as read before the save to the block as stored; the writer keeps only the
// items that differ, so the employee (which a save never changes) is never recorded.
std::vector<helpers::FieldChange> Changes(const models::StaffSchedule& before,
                                          const models::StaffSchedule& after) {
  // Absent and empty notes both become a dash here, so going from one to the other is not recorded
  // as a change.
  return {
      helpers::Changed("employeeUuid", before.EmployeeUuid, after.EmployeeUuid),
      helpers::Changed("dayOfWeek", std::to_string(before.DayOfWeek),
                       std::to_string(after.DayOfWeek)),
      helpers::Changed("startTime", before.StartTime, after.StartTime),
      helpers::Changed("endTime", before.EndTime, after.EndTime),
      helpers::Changed("notes", helpers::displayOrDash(before.Notes),
                       helpers::displayOrDash(after.Notes)),
  };
}

}  // namespace

bool IsClockTime(std::string_view text) {
  // The length is tested first, so the fixed positions read below exist even for an empty text.
  if (text.size() != 5 || text[2] != ':') return false;
  if (!IsDigit(text[0]) || !IsDigit(text[1]) || !IsDigit(text[3]) || !IsDigit(text[4])) {
    return false;
  }
  // "23:59" gives 2*10+3 = 23 and 5*10+9 = 59 and passes; "24:00" gives 24 and fails on the hours.
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  return hours < 24 && minutes < 60;
}

// The row holds only the employee's UUID, so the caller supplies the name: from the joined row for
// a list, from a lookup after a save, and empty after a deletion.
StaffSchedule toStaffSchedule(const models::StaffSchedule& row, std::string employee_name) {
  StaffSchedule out;
  out.uuid = row.Uuid;
  out.employee_uuid = row.EmployeeUuid;
  out.employee_name = std::move(employee_name);
  out.day_of_week = row.DayOfWeek;
  out.start_time = row.StartTime;
  out.end_time = row.EndTime;
  out.notes = row.Notes;
  out.created_at = row.CreatedAt;
  out.updated_at = row.UpdatedAt;
  return out;
}

APIResponse<ListStaffSchedulesResponse> ScheduleService::ListSchedules() {
  models::Queries q(*pool_);
  auto rows = q.ListAllStaffSchedules();
  if (!rows) {
    return helpers::Fail<ListStaffSchedulesResponse>("Failed to list the schedule", rows.error());
  }
  ListStaffSchedulesResponse out;
  out.schedules.reserve(rows->size());
  for (const auto& row : *rows)
    out.schedules.push_back(toStaffSchedule(row.schedule, row.EmployeeName));
  return helpers::Success(std::move(out), "Schedule retrieved successfully");
}

APIResponse<StaffSchedule> ScheduleService::UpsertSchedule(
    const UpsertStaffScheduleRequest& request, std::string_view actor_uuid) {
  // The order of these checks decides which error is answered when several fields are wrong.
  if (request.employee_uuid.empty()) {
    return Refusal("A staff member is required", "missing employee");
  }
  if (request.day_of_week < 0 || request.day_of_week > 6) {
    return Refusal("Day of week must be between 0 and 6", "invalid day");
  }
  // Only zero-padded clock times compare like the clock ("9:00" sorts after "10:00"), so a
  // time of any other form is refused before the comparison.
  if (!IsClockTime(request.start_time) || !IsClockTime(request.end_time) ||
      !(request.start_time < request.end_time)) {
    // A badly formed time gets this same answer: "9:00" to "10:00" is refused here although the
    // end is later.
    return Refusal("The end time must be after the start time", "invalid time range");
  }

  // An empty UUID counts as none, so both forms create a block.
  const bool create = !request.uuid || request.uuid->empty();
  const std::string uuid = create ? helpers::GenerateUUID() : *request.uuid;

  // Takes the write lock at once, so no other writer can change the block between the read and the
  // save below.
  auto tx = pool_->BeginImmediate();
  if (!tx) return helpers::Fail<StaffSchedule>("Failed to start saving the schedule", tx.error());
  models::Queries q(*tx);
  std::optional<models::StaffSchedule> stored;
  if (!create) {
    auto row = q.GetStaffScheduleByUUID(uuid);
    // An update of an unknown block stops here; without this the upsert could insert it under the
    // caller's UUID.
    if (!row) {
      return helpers::NotFoundOrError<StaffSchedule>(row.error(), "Failed to load the schedule");
    }
    // Set exactly when this is an update, which the audit step below relies on when it reads the
    // old values.
    stored = std::move(*row);
  }

  models::UpsertStaffScheduleParams params;
  params.Uuid = uuid;
  params.EmployeeUuid = request.employee_uuid;
  params.DayOfWeek = request.day_of_week;
  params.StartTime = request.start_time;
  params.EndTime = request.end_time;
  // Notes that were sent win, even when empty. Otherwise an update keeps the stored ones and a
  // create has none.
  params.Notes = request.notes ? request.notes : (stored ? stored->Notes : std::nullopt);

  // An employee the table does not know fails here, on the reference.
  auto saved = q.UpsertStaffSchedule(params);
  if (!saved) return helpers::Fail<StaffSchedule>("Failed to save the schedule", saved.error());
  // Until this succeeds nothing is saved, so a failure returns before any audit entry is written.
  if (auto st = tx->Commit(); !st) {
    return helpers::Fail<StaffSchedule>("Failed to save the schedule", st.error());
  }

  models::Queries pool_queries(*pool_);
  // Looked up by the stored employee, since on an update it can differ from the one requested.
  auto employee = pool_queries.GetEmployeeByUUID(saved->EmployeeUuid);
  // The block is already committed, so a failed lookup leaves the name empty instead of reporting
  // the save as failed.
  StaffSchedule answer = toStaffSchedule(*saved, employee ? employee->FullName : std::string());
  if (create) {
    // A create has no earlier values, so its entry goes without details.
    helpers::LogAudit(*pool_, actor_uuid, "create", kEntity, uuid, std::nullopt);
  } else {
    // Compares with the row returned by the write, not with the request, so notes that were kept
    // and an employee that was ignored do not show as changes.
    helpers::LogAuditWithChanges(*pool_, actor_uuid, "update", kEntity, uuid,
                                 Changes(*stored, *saved));
  }
  return helpers::Success(std::move(answer), "Schedule saved successfully");
}

APIResponse<StaffSchedule> ScheduleService::DeleteSchedule(std::string_view uuid) {
  models::Queries q(*pool_);
  // Returns the deleted row, which supplies the answer without a second read.
  auto row = q.SoftDeleteStaffSchedule(uuid);
  if (!row) {
    return helpers::NotFoundOrError<StaffSchedule>(row.error(), "Failed to delete the schedule");
  }
  return helpers::Success(toStaffSchedule(*row, std::string()), "Schedule deleted successfully");
}

ScheduleService NewScheduleService(database::Pool& pool) { return ScheduleService(pool); }

}  // namespace norvessa::routes::staff_schedules
