/*
 * Connects the staff schedules table to the generic sync family. Outgoing rows are read in pages
 * after a cursor and turned into wire records; incoming records become write parameters, are
 * stored, and can be read back by uuid. The trait functions keep no state between calls, and
 * applySyncedStaffScheduleRow leaves the sequence of steps to Family, instantiated for this kind.
 */
#include "modules/sync/kinds/staff_schedules.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using StaffSchedulesTraits = KindTraits<kinds::StaffSchedules>;

wire::StaffScheduleRow staffScheduleToRow(const models::StaffSchedule& s) {
  wire::StaffScheduleRow r;
  r.id = s.Uuid;
  r.employeeId = s.EmployeeUuid;
  r.dayOfWeek = s.DayOfWeek;
  r.startTime = s.StartTime;
  r.endTime = s.EndTime;
  r.notes = s.Notes;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedStaffScheduleParams> rowToApplySyncedStaffScheduleParams(
    const wire::StaffScheduleRow& r) {
  // Comes before the copying, so a bookkeeping time that does not read returns its error and no
  // parameters are built.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedStaffScheduleParams p;
  p.Uuid = r.id;
  p.EmployeeUuid = r.employeeId;
  p.DayOfWeek = r.dayOfWeek;
  p.StartTime = r.startTime;
  p.EndTime = r.endTime;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::StaffSchedule>> StaffSchedulesTraits::Feed(models::Queries& q,
                                                                      const PushCursor& after,
                                                                      std::int64_t limit) {
  // The cursor carries a row id beside the time, matching the UpdatedAt and ID that Sent reports,
  // so rows sharing one time can be told apart at a page's edge.
  return models::ListStaffSchedulesChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow StaffSchedulesTraits::Sent(const models::StaffSchedule& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::StaffScheduleRow> StaffSchedulesTraits::ToWire(models::Queries&,
                                                            const models::StaffSchedule& row) {
  return staffScheduleToRow(row);
}

Result<models::ApplySyncedStaffScheduleParams> StaffSchedulesTraits::FromWire(
    models::Queries&, const wire::StaffScheduleRow& record) {
  return rowToApplySyncedStaffScheduleParams(record);
}

Status StaffSchedulesTraits::Write(models::Queries& q,
                                   const models::ApplySyncedStaffScheduleParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedStaffSchedule(q.db(), params));
  return Ok();
}

Result<models::StaffSchedule> StaffSchedulesTraits::ReadLocal(
    models::Queries& q, const wire::StaffScheduleRow& record) {
  // The wire id is the stored Uuid, not the table's own ID.
  return models::GetStaffScheduleForSync(q.db(), record.id);
}

Result<Applied> applySyncedStaffScheduleRow(models::Queries& q, const wire::StaffScheduleRow& row,
                                            bool adopt) {
  return Family<kinds::StaffSchedules>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
