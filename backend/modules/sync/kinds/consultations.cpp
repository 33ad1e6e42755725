/*
 * Converts consultations between their stored and wire forms, and raises the conflict flags on a
 * consultation and its patient. The traits functions are thin hooks over the two conversions and
 * the store queries, and applySyncedConsultationRow runs a received record through the shared
 * template with them. Unlike the attachments, this kind also has a Flag hook, because its
 * conflicts have to show on the records themselves.
 */
#include "modules/sync/kinds/consultations.h"

#include "core/database/models/sync_conflict_flags.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

wire::ConsultationRow consultationToRow(const models::Consultation& c) {
  wire::ConsultationRow r;
  r.id = c.Uuid;
  r.patientId = c.PatientUuid;
  r.appointmentId = c.AppointmentUuid;
  r.practitionerId = c.PractitionerUuid;
  r.consultationDate = c.ConsultationDate;
  r.followUpDate = c.FollowUpDate;
  r.weight = c.Weight;
  r.height = c.Height;
  r.bloodPressure = c.BloodPressure;
  r.temperature = c.Temperature;
  r.motif = c.Motif;
  r.examNotes = c.ExamNotes;
  r.diagnosis = c.Diagnosis;
  r.plan = c.Plan;
  // The stored number becomes a bool here and comes back as 1 or 0, so another number, such as 2,
  // does not survive a round trip.
  r.isActive = IsYes(c.IsActive);
  r.createdAt = c.CreatedAt;
  r.updatedAt = c.UpdatedAt;
  r.deletedAt = c.DeletedAt;
  return r;
}

Result<models::ApplySyncedConsultationParams> rowToApplySyncedConsultationParams(
    const wire::ConsultationRow& r) {
  // The three times are settled before the parameters are filled, so a refused one ends the
  // conversion with its error.
  NV_ASSIGN_OR_RETURN(Stamps stamps, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedConsultationParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.AppointmentUuid = r.appointmentId;
  p.PractitionerUuid = r.practitionerId;
  // Copied as text, so a plain date such as 2026-01-02 stays a plain date. The three stamps are
  // treated differently: there a bare date gains a time of day.
  p.ConsultationDate = r.consultationDate;
  p.FollowUpDate = r.followUpDate;
  p.Weight = r.weight;
  p.Height = r.height;
  p.BloodPressure = r.bloodPressure;
  p.Temperature = r.temperature;
  p.Motif = r.motif;
  p.ExamNotes = r.examNotes;
  p.Diagnosis = r.diagnosis;
  p.Plan = r.plan;
  p.IsActive = (r.isActive ? 1 : 0);
  p.CreatedAt = std::move(stamps.createdAt);
  p.UpdatedAt = std::move(stamps.updatedAt);
  p.DeletedAt = std::move(stamps.deletedAt);
  return p;
}

Status flagConsultationConflict(models::Queries& q, std::string_view consultation_uuid,
                                std::string_view patient_uuid) {
  // If this fails, the patient's flag is not attempted. If the second call fails, the first flag
  // has already been set, and undoing it would take a transaction around both calls.
  NV_RETURN_IF_ERROR(models::SetConsultationConflictFlag(q.db(), consultation_uuid));
  return models::SetPatientConflictFlag(q.db(), patient_uuid);
}

using ConsultationTraits = KindTraits<kinds::Consultations>;

Result<std::vector<models::Consultation>> ConsultationTraits::Feed(models::Queries& q,
                                                                   const PushCursor& after,
                                                                   std::int64_t limit) {
  // The row number goes along with the time so that consultations sharing one UpdatedAt can still
  // be told apart where a page ends between them.
  return models::ListConsultationsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow ConsultationTraits::Sent(const models::Consultation& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::ConsultationRow> ConsultationTraits::ToWire(models::Queries&,
                                                         const models::Consultation& row) {
  return consultationToRow(row);
}

Result<models::ApplySyncedConsultationParams> ConsultationTraits::FromWire(
    models::Queries&, const wire::ConsultationRow& record) {
  return rowToApplySyncedConsultationParams(record);
}

Status ConsultationTraits::Write(models::Queries& q,
                                 const models::ApplySyncedConsultationParams& params) {
  // Errors from the store, such as one for a missing appointment, go up as they are.
  NV_RETURN_IF_ERROR(models::ApplySyncedConsultation(q.db(), params));
  return Ok();
}

Result<models::Consultation> ConsultationTraits::ReadLocal(models::Queries& q,
                                                           const wire::ConsultationRow& record) {
  return models::GetConsultationForSync(q.db(), record.id);
}

Status ConsultationTraits::Flag(models::Queries& q, const wire::ConsultationRow& record) {
  // Both ids come from the received record, so no local row is read to find the patient.
  return flagConsultationConflict(q, record.id, record.patientId);
}

Result<Applied> applySyncedConsultationRow(models::Queries& q, const wire::ConsultationRow& row,
                                           bool adopt) {
  return Family<kinds::Consultations>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
