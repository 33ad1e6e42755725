/*
 * Runs the staff schedule sync statements by handing each SQL constant and its parameters to
 * QueryMany or QueryOne, and lists the same statements for the registry. No rule about which copy
 * wins is decided here; it sits in the SQL.
 */
#include "core/database/models/sync_kinds/staff_schedules.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<StaffSchedule>> ListStaffSchedulesChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<StaffSchedule>(db, kListStaffSchedulesChangedSince, params);
}

Result<StaffSchedule> GetStaffScheduleForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<StaffSchedule>(db, kGetStaffScheduleForSync, uuid);
}

Result<StaffSchedule> ApplySyncedStaffSchedule(Dbtx& db,
                                               const ApplySyncedStaffScheduleParams& params) {
  return QueryOne<StaffSchedule>(db, kApplySyncedStaffSchedule, params);
}

// Row and parameter types are named here separately from the calls above, so a change to either
// must be made in both places.
void AppendSyncStaffScheduleStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<StaffSchedule, ChangedSinceParams>(kListStaffSchedulesChangedSince,
                                                            StatementKind::kMany));
  out.push_back(
      Describe<StaffSchedule, std::string>(kGetStaffScheduleForSync, StatementKind::kOne));
  out.push_back(Describe<StaffSchedule, ApplySyncedStaffScheduleParams>(kApplySyncedStaffSchedule,
                                                                        StatementKind::kOne));
}

}  // namespace norvessa::models
