#include "core/database/models/staff_schedules.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<StaffSchedule> Queries::GetStaffScheduleByUUID(std::string_view uuid) {
  return QueryOne<StaffSchedule>(*db_, kGetStaffScheduleByUUID, uuid);
}

Result<std::vector<ListAllStaffSchedulesRow>> Queries::ListAllStaffSchedules() {
  return QueryMany<ListAllStaffSchedulesRow>(*db_, kListAllStaffSchedules);
}

Result<StaffSchedule> Queries::UpsertStaffSchedule(const UpsertStaffScheduleParams& params) {
  return QueryOne<StaffSchedule>(*db_, kUpsertStaffSchedule, params);
}

Result<StaffSchedule> Queries::SoftDeleteStaffSchedule(std::string_view uuid) {
  return QueryOne<StaffSchedule>(*db_, kSoftDeleteStaffSchedule, uuid);
}

void AppendStaffScheduleStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<StaffSchedule, std::string>(kGetStaffScheduleByUUID, StatementKind::kOne));
  out.push_back(
      Describe<ListAllStaffSchedulesRow, None>(kListAllStaffSchedules, StatementKind::kMany));
  out.push_back(Describe<StaffSchedule, UpsertStaffScheduleParams>(kUpsertStaffSchedule,
                                                                   StatementKind::kOne));
  out.push_back(
      Describe<StaffSchedule, std::string>(kSoftDeleteStaffSchedule, StatementKind::kOne));
}

}  // namespace norvessa::models
