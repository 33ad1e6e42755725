/*
 * Converts patients, appointments and consultations between their local rows and their wire
 * records, and writes received records to the store. Outgoing rows are copied field by field, with
 * stored integers turned into booleans. Incoming records first have their bookkeeping times
 * normalised, then become statement parameters, and the store's answer is reduced to written, kept
 * or failed. The decision whether a record replaces the local copy is left to the store's
 * statement, which is handed the times and the adopt flag. Nothing here keeps state between calls.
 */
#include "modules/sync/core_kinds.h"

#include "core/helpers/timestamps.h"

namespace norvessa::sync {
namespace {

// Only exactly 1 counts as true: a stored 0, 2 or -1 goes out as false.
bool Flag(std::int64_t stored) { return stored == 1; }
// The reverse of Flag for 0 and 1, so a flag survives a round trip unchanged.
std::int64_t Stored(bool flag) { return flag ? 1 : 0; }

// The three bookkeeping times of a record in the stored form, in the order checked.
struct Stamps {
  // Normalised before they reach the store, so that the times it is given share one form.
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
};

// Stops at the first time that cannot be normalised, so a record with several bad times reports
// createdAt before updatedAt, and updatedAt before deletedAt. The caller gets either all three
// times or an error, never a partly filled set.
Result<Stamps> NormalizeStamps(const std::string& created_at, const std::string& updated_at,
                               const std::optional<std::string>& deleted_at) {
  Stamps out;
  NV_ASSIGN_OR_RETURN(out.created_at, helpers::NormalizeISOTimestamp(created_at));
  NV_ASSIGN_OR_RETURN(out.updated_at, helpers::NormalizeISOTimestamp(updated_at));
  // The deletion time is optional, hence the separate helper that takes and gives an optional.
  NV_ASSIGN_OR_RETURN(out.deleted_at, helpers::NormalizeISOTimestampPtr(deleted_at));
  return out;
}

// Written, or kept (the store's no-rows answer), or the store's error.
template <class Row>
Result<bool> Outcome(const Result<Row>& written) {
  // The row the statement returned is dropped; that it returned one is the proof that the record
  // was written.
  if (written) return true;
  // No row back means the statement declined to write, which is a normal outcome. It has to be
  // told apart before the general failure below, or each kept local copy would be reported as an
  // error.
  if (IsNoRows(written.error())) return false;
  return Fail(written.error());
}

}  // namespace

// Times leave as they are stored, without another normalisation. Some members change name on the
// way: PhotoUuid becomes photoId and AccountUuid becomes portalAccountId. A field added here needs
// its counterpart in rowToApplySyncedPatientParams, or it travels in one direction only.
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
  r.consentOnFile = Flag(p.ConsentOnFile);
  r.consentDate = p.ConsentDate;
  // Languages are JSON text in the local row but an embedded JSON value on the wire;
  // wire::JsonText turns them back on the way in.
  r.languages = wire::EmbeddedJson(p.Languages);
  r.photoId = p.PhotoUuid;
  r.portalAccountId = p.AccountUuid;
  r.relation = p.Relation;
  r.notes = p.Notes;
  r.isActive = Flag(p.IsActive);
  r.createdAt = p.CreatedAt;
  r.updatedAt = p.UpdatedAt;
  r.deletedAt = p.DeletedAt;
  return r;
}

// References to the patient and the practitioner travel as uuids, as does the appointment's own
// id.
wire::AppointmentRow appointmentToRow(const models::Appointment& a) {
  wire::AppointmentRow r;
  r.id = a.Uuid;
  r.patientId = a.PatientUuid;
  r.practitionerId = a.PractitionerUuid;
  r.scheduledAt = a.ScheduledAt;
  r.status = a.Status;
  r.visitType = a.VisitType;
  r.arrivedAt = a.ArrivedAt;
  r.notes = a.Notes;
  r.isActive = Flag(a.IsActive);
  r.createdAt = a.CreatedAt;
  r.updatedAt = a.UpdatedAt;
  r.deletedAt = a.DeletedAt;
  return r;
}

// The measurements and the clinical texts are copied as they are; the active flag is the one value
// whose type is converted.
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
  r.isActive = Flag(c.IsActive);
  r.createdAt = c.CreatedAt;
  r.updatedAt = c.UpdatedAt;
  r.deletedAt = c.DeletedAt;
  return r;
}

// Fails only on a bookkeeping time; every other value is handed on without a check here.
Result<models::ApplySyncedPatientParams> rowToApplySyncedPatientParams(const wire::PatientRow& r,
                                                                      bool adopt) {
  // Done before the parameters are built, so a record with a bad time ends here and no statement
  // is run for it.
  NV_ASSIGN_OR_RETURN(Stamps stamps, NormalizeStamps(r.createdAt, r.updatedAt, r.deletedAt));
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
  p.Languages = wire::JsonText(r.languages);
  p.PhotoUuid = r.photoId;
  p.AccountUuid = r.portalAccountId;
  // Members are assigned by name, so the order here, which differs from patientToRow, carries no
  // meaning.
  p.Relation = r.relation;
  p.Notes = r.notes;
  p.IsActive = Stored(r.isActive);
  p.InsuranceType = r.insuranceType;
  p.InsuranceNumber = r.insuranceNumber;
  p.InsuranceHolderName = r.insuranceHolderName;
  p.InsuranceHolderRelation = r.insuranceHolderRelation;
  p.MutuelleName = r.mutuelleName;
  p.MutuelleNumber = r.mutuelleNumber;
  p.GuardianName = r.guardianName;
  p.GuardianPhone = r.guardianPhone;
  p.GuardianRelation = r.guardianRelation;
  p.ConsentOnFile = Stored(r.consentOnFile);
  p.ConsentDate = r.consentDate;
  // The normalised times are used, not r.createdAt and its siblings: passing the received text
  // would give the store times in whatever form the sender wrote them.
  p.CreatedAt = std::move(stamps.created_at);
  p.UpdatedAt = std::move(stamps.updated_at);
  p.DeletedAt = std::move(stamps.deleted_at);
  // The statement takes the flag as an integer, 1 to adopt and 0 otherwise.
  p.Adopt = Stored(adopt);
  return p;
}

Result<models::ApplySyncedAppointmentParams> rowToApplySyncedAppointmentParams(
    const wire::AppointmentRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps stamps, NormalizeStamps(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedAppointmentParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  // The scheduled time and the arrival time below are passed as received; a malformed one is not
  // caught by this conversion, which checks the bookkeeping times alone.
  p.ScheduledAt = r.scheduledAt;
  p.Status = r.status;
  p.VisitType = r.visitType;
  p.ArrivedAt = r.arrivedAt;
  p.Notes = r.notes;
  p.IsActive = Stored(r.isActive);
  p.CreatedAt = std::move(stamps.created_at);
  p.UpdatedAt = std::move(stamps.updated_at);
  p.DeletedAt = std::move(stamps.deleted_at);
  p.Adopt = Stored(adopt);
  return p;
}

Result<models::ApplySyncedConsultationParams> rowToApplySyncedConsultationParams(
    const wire::ConsultationRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps stamps, NormalizeStamps(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedConsultationParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.AppointmentUuid = r.appointmentId;
  p.PractitionerUuid = r.practitionerId;
  // As with an appointment's schedule, the consultation and follow-up dates are not normalised.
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
  p.IsActive = Stored(r.isActive);
  p.CreatedAt = std::move(stamps.created_at);
  p.UpdatedAt = std::move(stamps.updated_at);
  p.DeletedAt = std::move(stamps.deleted_at);
  p.Adopt = Stored(adopt);
  return p;
}

// A conversion error returns from the macro before the store is touched. Otherwise the three
// possible results are true for written, false for a kept local copy, and the store's own error.
Result<bool> applySyncedPatientRow(models::Queries& q, const wire::PatientRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedPatientParams(r, adopt));
  return Outcome(models::ApplySyncedPatient(q, params));
}

// Takes the same path as a patient. A false result is not a failure, so callers must look at the
// value as well as at the error.
Result<bool> applySyncedAppointmentRow(models::Queries& q, const wire::AppointmentRow& r,
                                       bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedAppointmentParams(r, adopt));
  return Outcome(models::ApplySyncedAppointment(q, params));
}

// Writes the consultation only; marking a conflict is a separate call to flagConsultationConflict.
Result<bool> applySyncedConsultationRow(models::Queries& q, const wire::ConsultationRow& r,
                                        bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedConsultationParams(r, adopt));
  return Outcome(models::ApplySyncedConsultation(q, params));
}

// Runs two statements and opens no transaction of its own. If the first fails the patient is not
// touched; if the second fails, undoing the first is up to the caller's transaction.
Status flagConsultationConflict(models::Queries& q, std::string_view consultation_uuid,
                                std::string_view patient_uuid) {
  NV_RETURN_IF_ERROR(models::SetConsultationConflictFlag(q, consultation_uuid));
  return models::SetPatientConflictFlag(q, patient_uuid);
}

}  // namespace norvessa::sync
