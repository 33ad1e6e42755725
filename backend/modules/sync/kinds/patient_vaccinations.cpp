/*
 * Carries vaccination records between the store and the sync wire form. Outgoing rows are copied
 * as stored, while incoming ones have their bookkeeping times and both dose dates normalized
 * before they become write parameters. The static hooks join these converters to the store
 * queries, and Family drives them when a received row is applied.
 */
#include "modules/sync/kinds/patient_vaccinations.h"

#include <utility>

#include "core/helpers/timestamps.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PatientVaccinationsTraits = KindTraits<kinds::PatientVaccinations>;

// Dates are copied without conversion here; the normalizing is done on the receiving side, in
// rowToApplySyncedPatientVaccinationParams.
wire::PatientVaccinationRow patientVaccinationToRow(const models::PatientVaccination& s) {
  wire::PatientVaccinationRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.vaccineName = s.VaccineName;
  r.brand = s.Brand;
  r.lotNumber = s.LotNumber;
  r.doseNumber = s.DoseNumber;
  r.injectionSite = s.InjectionSite;
  r.route = s.Route;
  r.administeredAt = s.AdministeredAt;
  r.nextDoseDueAt = s.NextDoseDueAt;
  r.practitionerId = s.PractitionerUuid;
  r.appointmentId = s.AppointmentUuid;
  r.adverseReaction = s.AdverseReaction;
  r.notes = s.Notes;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientVaccinationParams> rowToApplySyncedPatientVaccinationParams(
    const wire::PatientVaccinationRow& r) {
  // The three conversions that can fail come first, and the first failure ends the function. A
  // record with both a bad createdAt and a bad administeredAt therefore reports the createdAt
  // error.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPatientVaccinationParams p;
  // Assigns straight into p, which is safe to leave half filled because an early return discards
  // it. Later code must not copy the raw r.administeredAt over this value, or the normalized form
  // would be lost.
  NV_ASSIGN_OR_RETURN(p.AdministeredAt, NormalizeDayOrTimestamp(r.administeredAt));
  NV_ASSIGN_OR_RETURN(p.NextDoseDueAt, NormalizeDayOrTimestampPtr(r.nextDoseDueAt));
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.VaccineName = r.vaccineName;
  p.Brand = r.brand;
  p.LotNumber = r.lotNumber;
  p.DoseNumber = r.doseNumber;
  p.InjectionSite = r.injectionSite;
  p.Route = r.route;
  p.PractitionerUuid = r.practitionerId;
  p.AppointmentUuid = r.appointmentId;
  p.AdverseReaction = r.adverseReaction;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PatientVaccination>> PatientVaccinationsTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  // The limit caps one page; the cursor's time and row number together say where that page starts,
  // since a time may be shared by several rows.
  return models::ListPatientVaccinationsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PatientVaccinationsTraits::Sent(const models::PatientVaccination& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientVaccinationRow> PatientVaccinationsTraits::ToWire(
    models::Queries&, const models::PatientVaccination& row) {
  // The Queries argument is unnamed because this kind converts from the row alone, with no lookup
  // in the store.
  return patientVaccinationToRow(row);
}

Result<models::ApplySyncedPatientVaccinationParams> PatientVaccinationsTraits::FromWire(
    models::Queries&, const wire::PatientVaccinationRow& record) {
  return rowToApplySyncedPatientVaccinationParams(record);
}

Status PatientVaccinationsTraits::Write(models::Queries& q,
                                        const models::ApplySyncedPatientVaccinationParams& params) {
  // The store's error is returned unchanged in place of Ok, so a refused write is not reported as
  // done.
  NV_RETURN_IF_ERROR(models::ApplySyncedPatientVaccination(q.db(), params));
  return Ok();
}

Result<models::PatientVaccination> PatientVaccinationsTraits::ReadLocal(
    models::Queries& q, const wire::PatientVaccinationRow& record) {
  return models::GetPatientVaccinationForSync(q.db(), record.id);
}

Result<Applied> applySyncedPatientVaccinationRow(models::Queries& q,
                                                 const wire::PatientVaccinationRow& row,
                                                 bool adopt) {
  return Family<kinds::PatientVaccinations>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
