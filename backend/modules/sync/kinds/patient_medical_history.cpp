/*
 * Carries medical history records between the store and the sync wire form, as the set of static
 * hooks that Family uses for this kind. On the way out, Feed lists changed rows, ToWire copies a
 * row into wire form and Sent names it for the push bookkeeping. On the way in, FromWire builds
 * parameters that Write gives to the store, and ReadLocal fetches the stored counterpart. The
 * hooks share no state beyond the Queries object passed to them.
 */
#include "modules/sync/kinds/patient_medical_history.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PatientMedicalHistoryTraits = KindTraits<kinds::PatientMedicalHistory>;

// The local ID is left out: a record is known on the wire by its Uuid.
wire::PatientMedicalHistoryRow patientMedicalHistoryToRow(const models::PatientMedicalHistory& s) {
  wire::PatientMedicalHistoryRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.type = s.Type;
  r.title = s.Title;
  r.eventDate = s.EventDate;
  r.description = s.Description;
  r.notes = s.Notes;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientMedicalHistoryParams> rowToApplySyncedPatientMedicalHistoryParams(
    const wire::PatientMedicalHistoryRow& r) {
  // Done before any field is copied, so a record whose times are refused yields an error and no
  // parameters.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPatientMedicalHistoryParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.Type = r.type;
  p.Title = r.title;
  p.EventDate = r.eventDate;
  p.Description = r.description;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PatientMedicalHistory>> PatientMedicalHistoryTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  // Time and row number go together because several rows may carry the same time, which alone
  // could not mark a position among them.
  return models::ListPatientMedicalHistoryChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PatientMedicalHistoryTraits::Sent(const models::PatientMedicalHistory& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientMedicalHistoryRow> PatientMedicalHistoryTraits::ToWire(
    models::Queries&, const models::PatientMedicalHistory& row) {
  return patientMedicalHistoryToRow(row);
}

Result<models::ApplySyncedPatientMedicalHistoryParams> PatientMedicalHistoryTraits::FromWire(
    models::Queries&, const wire::PatientMedicalHistoryRow& record) {
  return rowToApplySyncedPatientMedicalHistoryParams(record);
}

Status PatientMedicalHistoryTraits::Write(
    models::Queries& q, const models::ApplySyncedPatientMedicalHistoryParams& params) {
  // Failure is passed on, but success does not tell the caller whether a row changed.
  NV_RETURN_IF_ERROR(models::ApplySyncedPatientMedicalHistory(q.db(), params));
  return Ok();
}

Result<models::PatientMedicalHistory> PatientMedicalHistoryTraits::ReadLocal(
    models::Queries& q, const wire::PatientMedicalHistoryRow& record) {
  return models::GetPatientMedicalHistoryForSync(q.db(), record.id);
}

Result<Applied> applySyncedPatientMedicalHistoryRow(models::Queries& q,
                                                    const wire::PatientMedicalHistoryRow& row,
                                                    bool adopt) {
  return Family<kinds::PatientMedicalHistory>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
