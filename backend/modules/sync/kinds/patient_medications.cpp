/*
 * Carries patient medication records between the store and the sync wire form, through two
 * field-by-field converters and the static hooks wrapped around them. Rows found by Feed leave
 * through ToWire; received records pass through FromWire and then Write, with ReadLocal fetching
 * the stored counterpart by uuid. Row application itself is left to Family, which takes these
 * hooks through the kind's tag.
 */
#include "modules/sync/kinds/patient_medications.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PatientMedicationTraits = KindTraits<kinds::PatientMedications>;

wire::PatientMedicationRow patientMedicationToRow(const models::PatientMedication& s) {
  wire::PatientMedicationRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.drugName = s.DrugName;
  r.dosage = s.Dosage;
  r.frequency = s.Frequency;
  r.route = s.Route;
  r.instructions = s.Instructions;
  r.startedAt = s.StartedAt;
  r.endedAt = s.EndedAt;
  r.status = s.Status;
  // The store keeps this flag as a number and the wire as a bool, so it is converted here and
  // turned back in rowToApplySyncedPatientMedicationParams.
  r.isChronic = IsYes(s.IsChronic);
  r.practitionerId = s.PractitionerUuid;
  r.prescriptionId = s.PrescriptionUuid;
  r.notes = s.Notes;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientMedicationParams> rowToApplySyncedPatientMedicationParams(
    const wire::PatientMedicationRow& r) {
  // StampsOf handles the three bookkeeping times together; if it fails, the function returns
  // before building any parameters. The startedAt and endedAt values do not go through it and are
  // copied as received.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPatientMedicationParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.DrugName = r.drugName;
  p.Dosage = r.dosage;
  p.Frequency = r.frequency;
  p.Route = r.route;
  p.Instructions = r.instructions;
  p.StartedAt = r.startedAt;
  p.EndedAt = r.endedAt;
  p.Status = r.status;
  // Writes exactly 1 or 0: a wire value of true is stored as 1, false as 0.
  p.IsChronic = r.isChronic ? 1 : 0;
  p.PractitionerUuid = r.practitionerId;
  p.PrescriptionUuid = r.prescriptionId;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PatientMedication>> PatientMedicationTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  return models::ListPatientMedicationsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PatientMedicationTraits::Sent(const models::PatientMedication& row) {
  // The uuid identifies the record across the wire, while the time and local ID are the same two
  // kinds of value that Feed takes from its cursor.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientMedicationRow> PatientMedicationTraits::ToWire(
    models::Queries&, const models::PatientMedication& row) {
  return patientMedicationToRow(row);
}

Result<models::ApplySyncedPatientMedicationParams> PatientMedicationTraits::FromWire(
    models::Queries&, const wire::PatientMedicationRow& record) {
  return rowToApplySyncedPatientMedicationParams(record);
}

Status PatientMedicationTraits::Write(models::Queries& q,
                                      const models::ApplySyncedPatientMedicationParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPatientMedication(q.db(), params));
  return Ok();
}

Result<models::PatientMedication> PatientMedicationTraits::ReadLocal(
    models::Queries& q, const wire::PatientMedicationRow& record) {
  // Looks up by the wire id, which holds the stored Uuid and not the local row ID.
  return models::GetPatientMedicationForSync(q.db(), record.id);
}

Result<Applied> applySyncedPatientMedicationRow(models::Queries& q,
                                                const wire::PatientMedicationRow& row, bool adopt) {
  return Family<kinds::PatientMedications>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
