/*
 * Carries patient records between the store and the sync wire form, and marks a patient whose
 * copies conflict. The two converters copy the fields, changing representation for the yes/no
 * flags and the language list, and normalizing the bookkeeping times on the way in. The static
 * hooks tie them to the store queries: Feed, Sent and ToWire serve the push, while FromWire, Write
 * and ReadLocal serve received records. Flag is the extra hook here, matching the
 * kSnapshotsAndFlags policy in this kind's traits.
 */
#include "modules/sync/kinds/patients.h"

#include "core/database/models/sync_conflict_flags.h"
#include "modules/sync/kinds/stamps.h"
#include "modules/sync/wire/json_value.h"

namespace norvessa::sync {

// A field added to the patient must be added here and in rowToApplySyncedPatientParams; if one
// side is missed, the value is silently dropped in that direction.
wire::PatientRow patientToRow(const models::Patient& p) {
  wire::PatientRow r;
  r.id = p.Uuid;
  r.firstName = p.FirstName;
  r.lastName = p.LastName;
  r.dateOfBirth = p.DateOfBirth;
  r.age = p.Age;
  r.sex = p.Sex;
  r.phoneNumber = p.PhoneNumber;
  r.email = p.Email;
  r.address = p.Address;
  r.building = p.Building;
  r.nationalId = p.NationalID;
  r.bloodType = p.BloodType;
  r.insuranceType = p.InsuranceType;
  r.insuranceNumber = p.InsuranceNumber;
  r.insuranceHolderName = p.InsuranceHolderName;
  r.insuranceHolderRelation = p.InsuranceHolderRelation;
  r.mutuelleName = p.MutuelleName;
  r.mutuelleNumber = p.MutuelleNumber;
  r.guardianName = p.GuardianName;
  r.guardianPhone = p.GuardianPhone;
  r.guardianRelation = p.GuardianRelation;
  // Stored as a number, sent as a bool; isActive below is treated the same way.
  r.consentOnFile = IsYes(p.ConsentOnFile);
  r.consentDate = p.ConsentDate;
  // The store keeps the languages as text, while the wire field is a JSON value. TextOfJsonValue
  // makes the opposite conversion for received records.
  r.languages = wire::JsonValueOfText(p.Languages);
  r.photoId = p.PhotoUuid;
  r.portalAccountId = p.AccountUuid;
  r.relation = p.Relation;
  r.notes = p.Notes;
  r.isActive = IsYes(p.IsActive);
  r.createdAt = p.CreatedAt;
  r.updatedAt = p.UpdatedAt;
  r.deletedAt = p.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientParams> rowToApplySyncedPatientParams(const wire::PatientRow& r) {
  // A bad bookkeeping time stops the conversion here, before any parameters exist.
  NV_ASSIGN_OR_RETURN(Stamps stamps, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPatientParams p;
  p.Uuid = r.id;
  p.FirstName = r.firstName;
  p.LastName = r.lastName;
  p.DateOfBirth = r.dateOfBirth;
  p.Age = r.age;
  p.Sex = r.sex;
  p.PhoneNumber = r.phoneNumber;
  p.Email = r.email;
  p.Address = r.address;
  p.Building = r.building;
  p.NationalID = r.nationalId;
  p.BloodType = r.bloodType;
  p.Languages = wire::TextOfJsonValue(r.languages);
  p.PhotoUuid = r.photoId;
  p.AccountUuid = r.portalAccountId;
  p.Relation = r.relation;
  p.Notes = r.notes;
  // A received true becomes 1 and false becomes 0, so no other number is written for a synced
  // patient.
  p.IsActive = (r.isActive ? 1 : 0);
  p.InsuranceType = r.insuranceType;
  p.InsuranceNumber = r.insuranceNumber;
  p.InsuranceHolderName = r.insuranceHolderName;
  p.InsuranceHolderRelation = r.insuranceHolderRelation;
  p.MutuelleName = r.mutuelleName;
  p.MutuelleNumber = r.mutuelleNumber;
  p.GuardianName = r.guardianName;
  p.GuardianPhone = r.guardianPhone;
  p.GuardianRelation = r.guardianRelation;
  p.ConsentOnFile = (r.consentOnFile ? 1 : 0);
  p.ConsentDate = r.consentDate;
  // The normalized strings are moved out, so stamps must not be read after these three lines.
  p.CreatedAt = std::move(stamps.createdAt);
  p.UpdatedAt = std::move(stamps.updatedAt);
  p.DeletedAt = std::move(stamps.deletedAt);
  return p;
}

using PatientTraits = KindTraits<kinds::Patients>;

Result<std::vector<models::Patient>> PatientTraits::Feed(models::Queries& q,
                                                         const PushCursor& after,
                                                         std::int64_t limit) {
  return models::ListPatientsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PatientTraits::Sent(const models::Patient& row) {
  // Uses UpdatedAt, so an edited patient is reported with the time of its latest edit, beside its
  // uuid and local ID.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientRow> PatientTraits::ToWire(models::Queries&, const models::Patient& row) {
  return patientToRow(row);
}

Result<models::ApplySyncedPatientParams> PatientTraits::FromWire(models::Queries&,
                                                                 const wire::PatientRow& record) {
  return rowToApplySyncedPatientParams(record);
}

Status PatientTraits::Write(models::Queries& q, const models::ApplySyncedPatientParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPatient(q.db(), params));
  return Ok();
}

Result<models::Patient> PatientTraits::ReadLocal(models::Queries& q,
                                                 const wire::PatientRow& record) {
  return models::GetPatientForSync(q.db(), record.id);
}

// Needs just the record's id, which is the patient's Uuid; nothing else from the received copy
// reaches the store through this call.
Status PatientTraits::Flag(models::Queries& q, const wire::PatientRow& record) {
  return models::SetPatientConflictFlag(q.db(), record.id);
}

// The adopt choice is handed through to Family unchanged; true also lets a row with an equal time
// be written.
Result<Applied> applySyncedPatientRow(models::Queries& q, const wire::PatientRow& row, bool adopt) {
  return Family<kinds::Patients>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
