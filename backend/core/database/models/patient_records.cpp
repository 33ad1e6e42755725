#include "core/database/models/patient_records.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<PatientAllergy> Queries::GetPatientAllergyByUUID(std::string_view uuid) {
  return QueryOne<PatientAllergy>(*db_, kGetPatientAllergyByUUID, uuid);
}

Result<std::vector<PatientAllergy>> Queries::ListPatientAllergies(std::string_view patient_uuid) {
  return QueryMany<PatientAllergy>(*db_, kListPatientAllergies, patient_uuid);
}

Result<PatientAllergy> Queries::SoftDeletePatientAllergy(std::string_view uuid) {
  return QueryOne<PatientAllergy>(*db_, kSoftDeletePatientAllergy, uuid);
}

Result<PatientAllergy> Queries::UpsertPatientAllergy(const UpsertPatientAllergyParams& params) {
  return QueryOne<PatientAllergy>(*db_, kUpsertPatientAllergy, params);
}

Result<PatientCondition> Queries::GetPatientConditionByUUID(std::string_view uuid) {
  return QueryOne<PatientCondition>(*db_, kGetPatientConditionByUUID, uuid);
}

Result<std::vector<PatientCondition>> Queries::ListPatientConditions(
    std::string_view patient_uuid) {
  return QueryMany<PatientCondition>(*db_, kListPatientConditions, patient_uuid);
}

Result<PatientCondition> Queries::SoftDeletePatientCondition(std::string_view uuid) {
  return QueryOne<PatientCondition>(*db_, kSoftDeletePatientCondition, uuid);
}

Result<PatientCondition> Queries::UpsertPatientCondition(
    const UpsertPatientConditionParams& params) {
  return QueryOne<PatientCondition>(*db_, kUpsertPatientCondition, params);
}

Result<PatientMedicalHistory> Queries::GetPatientMedicalHistoryByUUID(std::string_view uuid) {
  return QueryOne<PatientMedicalHistory>(*db_, kGetPatientMedicalHistoryByUUID, uuid);
}

Result<std::vector<PatientMedicalHistory>> Queries::ListPatientMedicalHistory(
    std::string_view patient_uuid) {
  return QueryMany<PatientMedicalHistory>(*db_, kListPatientMedicalHistory, patient_uuid);
}

Result<PatientMedicalHistory> Queries::SoftDeletePatientMedicalHistory(std::string_view uuid) {
  return QueryOne<PatientMedicalHistory>(*db_, kSoftDeletePatientMedicalHistory, uuid);
}

Result<PatientMedicalHistory> Queries::UpsertPatientMedicalHistory(
    const UpsertPatientMedicalHistoryParams& params) {
  return QueryOne<PatientMedicalHistory>(*db_, kUpsertPatientMedicalHistory, params);
}

Result<PatientEmergencyContact> Queries::GetPatientEmergencyContactByUUID(std::string_view uuid) {
  return QueryOne<PatientEmergencyContact>(*db_, kGetPatientEmergencyContactByUUID, uuid);
}

Result<std::vector<PatientEmergencyContact>> Queries::ListPatientEmergencyContacts(
    std::string_view patient_uuid) {
  return QueryMany<PatientEmergencyContact>(*db_, kListPatientEmergencyContacts, patient_uuid);
}

Result<PatientEmergencyContact> Queries::SoftDeletePatientEmergencyContact(std::string_view uuid) {
  return QueryOne<PatientEmergencyContact>(*db_, kSoftDeletePatientEmergencyContact, uuid);
}

Result<PatientEmergencyContact> Queries::UpsertPatientEmergencyContact(
    const UpsertPatientEmergencyContactParams& params) {
  return QueryOne<PatientEmergencyContact>(*db_, kUpsertPatientEmergencyContact, params);
}

Result<PatientMedication> Queries::GetPatientMedicationByUUID(std::string_view uuid) {
  return QueryOne<PatientMedication>(*db_, kGetPatientMedicationByUUID, uuid);
}

Result<std::vector<PatientMedication>> Queries::ListPatientMedications(
    std::string_view patient_uuid) {
  return QueryMany<PatientMedication>(*db_, kListPatientMedications, patient_uuid);
}

Result<PatientMedication> Queries::SoftDeletePatientMedication(std::string_view uuid) {
  return QueryOne<PatientMedication>(*db_, kSoftDeletePatientMedication, uuid);
}

Result<PatientMedication> Queries::UpsertPatientMedication(
    const UpsertPatientMedicationParams& params) {
  return QueryOne<PatientMedication>(*db_, kUpsertPatientMedication, params);
}

Result<PatientVaccination> Queries::GetPatientVaccinationByUUID(std::string_view uuid) {
  return QueryOne<PatientVaccination>(*db_, kGetPatientVaccinationByUUID, uuid);
}

Result<std::vector<PatientVaccination>> Queries::ListPatientVaccinations(
    std::string_view patient_uuid) {
  return QueryMany<PatientVaccination>(*db_, kListPatientVaccinations, patient_uuid);
}

Result<PatientVaccination> Queries::SoftDeletePatientVaccination(std::string_view uuid) {
  return QueryOne<PatientVaccination>(*db_, kSoftDeletePatientVaccination, uuid);
}

Result<PatientVaccination> Queries::UpsertPatientVaccination(
    const UpsertPatientVaccinationParams& params) {
  return QueryOne<PatientVaccination>(*db_, kUpsertPatientVaccination, params);
}

Result<PatientConventionEnrollment> Queries::GetConventionEnrollmentByUUID(std::string_view uuid) {
  return QueryOne<PatientConventionEnrollment>(*db_, kGetConventionEnrollmentByUUID, uuid);
}

Result<PatientConventionEnrollment> Queries::SoftDeleteConventionEnrollment(std::string_view uuid) {
  return QueryOne<PatientConventionEnrollment>(*db_, kSoftDeleteConventionEnrollment, uuid);
}

Result<PatientConventionEnrollment> Queries::UpsertConventionEnrollment(
    const UpsertConventionEnrollmentParams& params) {
  return QueryOne<PatientConventionEnrollment>(*db_, kUpsertConventionEnrollment, params);
}
Result<std::vector<ListConventionEnrollmentsRow>> Queries::ListConventionEnrollments(
    std::string_view patient_uuid) {
  return QueryMany<ListConventionEnrollmentsRow>(*db_, kListConventionEnrollments, patient_uuid);
}

Status Queries::ClearPrimaryEmergencyContacts(std::string_view patient_uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kClearPrimaryEmergencyContacts, patient_uuid));
  return Ok();
}

Result<std::vector<PatientMedication>> Queries::ListActivePatientMedications(
    std::string_view patient_uuid) {
  return QueryMany<PatientMedication>(*db_, kListActivePatientMedications, patient_uuid);
}

Result<PatientMedication> Queries::StopPatientMedication(
    const StopPatientMedicationParams& params) {
  return QueryOne<PatientMedication>(*db_, kStopPatientMedication, params);
}

Result<std::vector<ListPatientVaccinationsDueRow>> Queries::ListPatientVaccinationsDue(
    const std::optional<std::string>& due_by) {
  return QueryMany<ListPatientVaccinationsDueRow>(*db_, kListPatientVaccinationsDue, due_by);
}

Result<std::vector<ListMatchingAllergiesForDrugRow>> Queries::ListMatchingAllergiesForDrug(
    const ListMatchingAllergiesForDrugParams& params) {
  return QueryMany<ListMatchingAllergiesForDrugRow>(*db_, kListMatchingAllergiesForDrug, params);
}

void AppendPatientRecordStatements(std::vector<StatementInfo>& out) {
  using Text = std::string;
  out.push_back(Describe<PatientAllergy, Text>(kListPatientAllergies, StatementKind::kMany));
  out.push_back(Describe<PatientAllergy, Text>(kGetPatientAllergyByUUID, StatementKind::kOne));
  out.push_back(Describe<PatientAllergy, Text>(kSoftDeletePatientAllergy, StatementKind::kOne));
  out.push_back(Describe<PatientAllergy, UpsertPatientAllergyParams>(kUpsertPatientAllergy,
                                                                     StatementKind::kOne));
  out.push_back(Describe<PatientCondition, Text>(kListPatientConditions, StatementKind::kMany));
  out.push_back(Describe<PatientCondition, Text>(kGetPatientConditionByUUID, StatementKind::kOne));
  out.push_back(Describe<PatientCondition, Text>(kSoftDeletePatientCondition, StatementKind::kOne));
  out.push_back(Describe<PatientCondition, UpsertPatientConditionParams>(kUpsertPatientCondition,
                                                                         StatementKind::kOne));
  out.push_back(
      Describe<PatientMedicalHistory, Text>(kListPatientMedicalHistory, StatementKind::kMany));
  out.push_back(
      Describe<PatientMedicalHistory, Text>(kGetPatientMedicalHistoryByUUID, StatementKind::kOne));
  out.push_back(
      Describe<PatientMedicalHistory, Text>(kSoftDeletePatientMedicalHistory, StatementKind::kOne));
  out.push_back(Describe<PatientMedicalHistory, UpsertPatientMedicalHistoryParams>(
      kUpsertPatientMedicalHistory, StatementKind::kOne));
  out.push_back(
      Describe<PatientEmergencyContact, Text>(kListPatientEmergencyContacts, StatementKind::kMany));
  out.push_back(Describe<PatientEmergencyContact, Text>(kGetPatientEmergencyContactByUUID,
                                                        StatementKind::kOne));
  out.push_back(Describe<PatientEmergencyContact, Text>(kSoftDeletePatientEmergencyContact,
                                                        StatementKind::kOne));
  out.push_back(Describe<PatientEmergencyContact, UpsertPatientEmergencyContactParams>(
      kUpsertPatientEmergencyContact, StatementKind::kOne));
  out.push_back(Describe<PatientMedication, Text>(kListPatientMedications, StatementKind::kMany));
  out.push_back(
      Describe<PatientMedication, Text>(kGetPatientMedicationByUUID, StatementKind::kOne));
  out.push_back(
      Describe<PatientMedication, Text>(kSoftDeletePatientMedication, StatementKind::kOne));
  out.push_back(Describe<PatientMedication, UpsertPatientMedicationParams>(kUpsertPatientMedication,
                                                                           StatementKind::kOne));
  out.push_back(Describe<PatientVaccination, Text>(kListPatientVaccinations, StatementKind::kMany));
  out.push_back(
      Describe<PatientVaccination, Text>(kGetPatientVaccinationByUUID, StatementKind::kOne));
  out.push_back(
      Describe<PatientVaccination, Text>(kSoftDeletePatientVaccination, StatementKind::kOne));
  out.push_back(Describe<PatientVaccination, UpsertPatientVaccinationParams>(
      kUpsertPatientVaccination, StatementKind::kOne));
  out.push_back(Describe<PatientConventionEnrollment, Text>(kGetConventionEnrollmentByUUID,
                                                            StatementKind::kOne));
  out.push_back(Describe<PatientConventionEnrollment, Text>(kSoftDeleteConventionEnrollment,
                                                            StatementKind::kOne));
  out.push_back(Describe<PatientConventionEnrollment, UpsertConventionEnrollmentParams>(
      kUpsertConventionEnrollment, StatementKind::kOne));
  out.push_back(Describe<ListConventionEnrollmentsRow, Text>(kListConventionEnrollments,
                                                             StatementKind::kMany));
  out.push_back(Describe<None, Text>(kClearPrimaryEmergencyContacts, StatementKind::kExec));
  out.push_back(
      Describe<PatientMedication, Text>(kListActivePatientMedications, StatementKind::kMany));
  out.push_back(Describe<PatientMedication, StopPatientMedicationParams>(kStopPatientMedication,
                                                                         StatementKind::kOne));
  out.push_back(Describe<ListPatientVaccinationsDueRow, std::optional<std::string>>(
      kListPatientVaccinationsDue, StatementKind::kMany));
  out.push_back(Describe<ListMatchingAllergiesForDrugRow, ListMatchingAllergiesForDrugParams>(
      kListMatchingAllergiesForDrug, StatementKind::kMany));
}

}  // namespace norvessa::models
