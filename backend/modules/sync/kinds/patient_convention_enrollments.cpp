/*
 * Carries patient convention enrollments between the local store and the sync wire form. Feed and
 * ToWire serve the outgoing side, FromWire and Write the incoming one, and ReadLocal fetches the
 * stored row that matches a wire record. Patient and convention are both named by uuid, which is
 * copied as it stands, so no lookup is needed in either direction.
 */
#include "modules/sync/kinds/patient_convention_enrollments.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PatientConventionEnrollmentTraits = KindTraits<kinds::PatientConventionEnrollments>;

wire::PatientConventionEnrollmentRow patientConventionEnrollmentToRow(
    const models::PatientConventionEnrollment& s) {
  wire::PatientConventionEnrollmentRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.conventionId = s.ConventionUuid;
  r.memberNumber = s.MemberNumber;
  r.enrolledAt = s.EnrolledAt;
  // Number to bool here, and back to 1 or 0 in the opposite conversion; the two must change
  // together.
  r.isActive = IsYes(s.IsActive);
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientConventionEnrollmentParams>
rowToApplySyncedPatientConventionEnrollmentParams(const wire::PatientConventionEnrollmentRow& r) {
  // Covers the three bookkeeping times and returns the error if they are refused. enrolledAt is
  // not one of them and is stored as received.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPatientConventionEnrollmentParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.ConventionUuid = r.conventionId;
  p.MemberNumber = r.memberNumber;
  p.EnrolledAt = r.enrolledAt;
  p.IsActive = r.isActive ? 1 : 0;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PatientConventionEnrollment>> PatientConventionEnrollmentTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  // limit bounds the page; the time and row say where the previous one stopped, the row telling
  // apart enrollments changed at the same time.
  return models::ListPatientConventionEnrollmentsChangedSince(q.db(),
                                                              {after.time, after.row, limit});
}

SentRow PatientConventionEnrollmentTraits::Sent(const models::PatientConventionEnrollment& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientConventionEnrollmentRow> PatientConventionEnrollmentTraits::ToWire(
    models::Queries&, const models::PatientConventionEnrollment& row) {
  // Cannot fail: the plain row is wrapped in a Result to fit the signature shared with kinds whose
  // conversion may fail, such as allergies.
  return patientConventionEnrollmentToRow(row);
}

Result<models::ApplySyncedPatientConventionEnrollmentParams>
PatientConventionEnrollmentTraits::FromWire(models::Queries&,
                                            const wire::PatientConventionEnrollmentRow& record) {
  return rowToApplySyncedPatientConventionEnrollmentParams(record);
}

Status PatientConventionEnrollmentTraits::Write(
    models::Queries& q, const models::ApplySyncedPatientConventionEnrollmentParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPatientConventionEnrollment(q.db(), params));
  return Ok();
}

Result<models::PatientConventionEnrollment> PatientConventionEnrollmentTraits::ReadLocal(
    models::Queries& q, const wire::PatientConventionEnrollmentRow& record) {
  return models::GetPatientConventionEnrollmentForSync(q.db(), record.id);
}

Result<Applied> applySyncedPatientConventionEnrollmentRow(
    models::Queries& q, const wire::PatientConventionEnrollmentRow& row, bool adopt) {
  // The tag picks this kind's traits, so the shared code works on enrollments through the methods
  // above.
  return Family<kinds::PatientConventionEnrollments>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
