/*
 * Carries waiting list entries between the local table and the sync wire format, in both
 * directions. Feed, ToWire and Sent serve the push: a page of changed rows, their wire copies, and
 * the keys by which the push is confirmed. FromWire and Write serve incoming records, which must
 * pass time conversion before they reach the store. Nothing is kept between calls, so an entry's
 * outcome depends on the record and the database alone.
 */
#include "modules/sync/kinds/waitlist.h"

#include <utility>

#include "core/helpers/timestamps.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using WaitlistTraits = KindTraits<kinds::Waitlist>;

wire::WaitlistRow waitlistToRow(const models::Waitlist& s) {
  wire::WaitlistRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.practitionerId = s.PractitionerUuid;
  r.priority = s.Priority;
  r.status = s.Status;
  r.visitType = s.VisitType;
  r.reason = s.Reason;
  r.preferredFrom = s.PreferredFrom;
  r.preferredTo = s.PreferredTo;
  r.preferredPeriod = s.PreferredPeriod;
  r.lastContactedAt = s.LastContactedAt;
  r.contactAttempts = s.ContactAttempts;
  r.appointmentId = s.AppointmentUuid;
  r.notes = s.Notes;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedWaitlistEntryParams> rowToApplySyncedWaitlistEntryParams(
    const wire::WaitlistRow& r) {
  // The bookkeeping times go first, so a record that also has a bad lastContactedAt reports the
  // error of its stamps.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedWaitlistEntryParams p;
  // The one time outside the stamps that is normalized. A failure returns at once and the
  // half-filled parameters are dropped, so no partial entry can be written.
  NV_ASSIGN_OR_RETURN(p.LastContactedAt, helpers::NormalizeISOTimestampPtr(r.lastContactedAt));
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  p.Priority = r.priority;
  p.Status = r.status;
  p.VisitType = r.visitType;
  p.Reason = r.reason;
  p.PreferredFrom = r.preferredFrom;
  p.PreferredTo = r.preferredTo;
  p.PreferredPeriod = r.preferredPeriod;
  p.ContactAttempts = r.contactAttempts;
  p.AppointmentUuid = r.appointmentId;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::Waitlist>> WaitlistTraits::Feed(models::Queries& q,
                                                           const PushCursor& after,
                                                           std::int64_t limit) {
  // The page starts strictly after the cursor's time and row id together, so entries sharing one
  // time can be split over two pages.
  return models::ListWaitlistChangedSince(q.db(), {after.time, after.row, limit});
}

// Has to name the columns the feed is ordered by: confirmPush copies this time and row id into the
// cursor, and Feed resumes from there. Another time field here would make the next page skip or
// repeat entries.
SentRow WaitlistTraits::Sent(const models::Waitlist& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::WaitlistRow> WaitlistTraits::ToWire(models::Queries&, const models::Waitlist& row) {
  return waitlistToRow(row);
}

Result<models::ApplySyncedWaitlistEntryParams> WaitlistTraits::FromWire(
    models::Queries&, const wire::WaitlistRow& record) {
  return rowToApplySyncedWaitlistEntryParams(record);
}

Status WaitlistTraits::Write(models::Queries& q,
                             const models::ApplySyncedWaitlistEntryParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedWaitlistEntry(q.db(), params));
  return Ok();
}

Result<models::Waitlist> WaitlistTraits::ReadLocal(models::Queries& q,
                                                   const wire::WaitlistRow& record) {
  return models::GetWaitlistEntryForSync(q.db(), record.id);
}

Result<Applied> applySyncedWaitlistEntryRow(models::Queries& q, const wire::WaitlistRow& row,
                                            bool adopt) {
  return Family<kinds::Waitlist>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
