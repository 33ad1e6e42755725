/*
 * Carries prescriptions between this station's rows and their wire records. Going out, Feed pages
 * through changed rows, Sent gives each row's identity and place in the feed, and ToWire copies
 * the fields across. Coming in, Family::ApplyRow works through these traits: FromWire brings the
 * times to the stored form and Write hands the parameters to the store. The links to consultation,
 * patient, practitioner and source prescription are uuids on both sides, so neither conversion
 * needs a query.
 */
#include "modules/sync/kinds/prescriptions.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PrescriptionTraits = KindTraits<kinds::Prescriptions>;

// The row's local ID stays behind, because it has meaning only on this station; the record is
// known elsewhere by its uuid. Times go out as stored, without another normalization.
wire::PrescriptionRow prescriptionToRow(const models::Prescription& s) {
  wire::PrescriptionRow r;
  r.id = s.Uuid;
  r.consultationId = s.ConsultationUuid;
  r.patientId = s.PatientUuid;
  r.practitionerId = s.PractitionerUuid;
  r.duplicatedFromId = s.DuplicatedFromUuid;
  r.ordonnanceNumber = s.OrdonnanceNumber;
  r.place = s.Place;
  r.prescribedAt = s.PrescribedAt;
  r.overallDuration = s.OverallDuration;
  r.diagnosis = s.Diagnosis;
  r.notes = s.Notes;
  r.patientAge = s.PatientAge;
  r.weight = s.Weight;
  r.height = s.Height;
  r.voidReason = s.VoidReason;
  r.voidedAt = s.VoidedAt;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPrescriptionParams> rowToApplySyncedPrescriptionParams(
    const wire::PrescriptionRow& r) {
  // All the times are checked before the parameters are filled, and the first one that fails ends
  // the conversion with its error, so a half-built set never reaches Write.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  NV_ASSIGN_OR_RETURN(std::string prescribed_at, NormalizeDayOrTimestamp(r.prescribedAt));
  // An absent voidedAt is legal and stays absent, hence the pointer form of the helper.
  NV_ASSIGN_OR_RETURN(std::optional<std::string> voided_at,
                      helpers::NormalizeISOTimestampPtr(r.voidedAt));
  models::ApplySyncedPrescriptionParams p;
  p.Uuid = r.id;
  p.ConsultationUuid = r.consultationId;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  p.DuplicatedFromUuid = r.duplicatedFromId;
  p.OrdonnanceNumber = r.ordonnanceNumber;
  p.Place = r.place;
  p.PrescribedAt = std::move(prescribed_at);
  p.OverallDuration = r.overallDuration;
  p.Diagnosis = r.diagnosis;
  p.Notes = r.notes;
  p.PatientAge = r.patientAge;
  p.Weight = r.weight;
  p.Height = r.height;
  p.VoidReason = r.voidReason;
  p.VoidedAt = std::move(voided_at);
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::Prescription>> PrescriptionTraits::Feed(models::Queries& q,
                                                                   const PushCursor& after,
                                                                   std::int64_t limit) {
  // The cursor is a time with a row id, the counterpart of the UpdatedAt and ID that Sent returns,
  // so rows sharing one time can still be told apart. Keep the two methods on the same columns.
  return models::ListPrescriptionsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PrescriptionTraits::Sent(const models::Prescription& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PrescriptionRow> PrescriptionTraits::ToWire(models::Queries&,
                                                         const models::Prescription& row) {
  return prescriptionToRow(row);
}

Result<models::ApplySyncedPrescriptionParams> PrescriptionTraits::FromWire(
    models::Queries&, const wire::PrescriptionRow& record) {
  return rowToApplySyncedPrescriptionParams(record);
}

Status PrescriptionTraits::Write(models::Queries& q,
                                 const models::ApplySyncedPrescriptionParams& params) {
  // An error from the store is passed up unchanged, a no-rows one included.
  NV_RETURN_IF_ERROR(models::ApplySyncedPrescription(q.db(), params));
  return Ok();
}

Result<models::Prescription> PrescriptionTraits::ReadLocal(models::Queries& q,
                                                           const wire::PrescriptionRow& record) {
  return models::GetPrescriptionForSync(q.db(), record.id);
}

Result<Applied> applySyncedPrescriptionRow(models::Queries& q, const wire::PrescriptionRow& row,
                                           bool adopt) {
  return Family<kinds::Prescriptions>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
