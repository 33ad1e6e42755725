#pragma once

// PatientController: checks what a request brings (a rule table for a body, the UUID form
// for a path) and calls the service. No HTTP types here; every method answers an envelope.

#include <cstdint>
#include <string_view>
#include <vector>

#include "routes/patients/services.h"

namespace norvessa::routes::patients {

class PatientController {
 public:
  explicit PatientController(PatientService& service) : service_(service) {}

  Envelope<Patient> CreateOrUpdatePatient(UpsertPatientRequest request,
                                          std::string_view actor_uuid);
  Envelope<Patient> GetPatientByUUID(std::string_view uuid);
  Envelope<PatientListResponse> ListPatients(std::string search, std::int64_t page,
                                             std::int64_t per_page);
  Envelope<PatientStats> GetPatientStats();
  Envelope<Patient> SetPatientActive(const SetPatientActiveRequest& request);
  Envelope<CheckDuplicatePatientsResponse> CheckDuplicatePatients(
      const CheckDuplicatePatientsRequest& request);
  // The import's batches: each row checked and answered as its single route would, at most
  // kMaxPatientsPerBatch rows a request.
  Envelope<CheckDuplicatePatientsBatchResponse> CheckDuplicatePatientsBatch(
      const CheckDuplicatePatientsBatchRequest& request);
  // Every row's envelope, for the route to announce the patients made; a refusal of the
  // whole request is the one envelope of the answer.
  Envelope<std::vector<Envelope<Patient>>> CreatePatients(CreatePatientsRequest request,
                                                          std::string_view actor_uuid);
  Envelope<Patient> DeletePatient(std::string_view uuid);

  Envelope<PatientAllergy> UpsertPatientAllergy(UpsertPatientAllergyRequest request,
                                                std::string_view actor_uuid);
  Envelope<std::vector<PatientAllergy>> ListPatientAllergies(std::string_view patient_uuid);
  Envelope<PatientAllergy> DeletePatientAllergy(std::string_view uuid);

  Envelope<PatientCondition> UpsertPatientCondition(UpsertPatientConditionRequest request,
                                                    std::string_view actor_uuid);
  Envelope<std::vector<PatientCondition>> ListPatientConditions(std::string_view patient_uuid);
  Envelope<PatientCondition> DeletePatientCondition(std::string_view uuid);

  Envelope<PatientMedicalHistoryEntry> UpsertPatientMedicalHistory(
      UpsertPatientMedicalHistoryRequest request, std::string_view actor_uuid);
  Envelope<std::vector<PatientMedicalHistoryEntry>> ListPatientMedicalHistory(
      std::string_view patient_uuid);
  Envelope<PatientMedicalHistoryEntry> DeletePatientMedicalHistory(std::string_view uuid);

  Envelope<PatientEmergencyContact> UpsertPatientEmergencyContact(
      UpsertPatientEmergencyContactRequest request, std::string_view actor_uuid);
  Envelope<std::vector<PatientEmergencyContact>> ListPatientEmergencyContacts(
      std::string_view patient_uuid);
  Envelope<PatientEmergencyContact> DeletePatientEmergencyContact(std::string_view uuid);

  Envelope<PatientMedication> UpsertPatientMedication(UpsertPatientMedicationRequest request,
                                                      std::string_view actor_uuid);
  Envelope<std::vector<PatientMedication>> ListPatientMedications(std::string_view patient_uuid);
  Envelope<std::vector<PatientMedication>> ListActivePatientMedications(
      std::string_view patient_uuid);
  Envelope<PatientMedication> StopPatientMedication(StopPatientMedicationRequest request);
  Envelope<PatientMedication> DeletePatientMedication(std::string_view uuid);

  Envelope<PatientVaccination> UpsertPatientVaccination(UpsertPatientVaccinationRequest request,
                                                        std::string_view actor_uuid);
  Envelope<std::vector<PatientVaccination>> ListPatientVaccinations(std::string_view patient_uuid);
  Envelope<PatientVaccination> DeletePatientVaccination(std::string_view uuid);
  Envelope<std::vector<VaccinationDue>> ListVaccinationsDue(std::string_view due_by);

  Envelope<PatientConventionEnrollment> UpsertConventionEnrollment(
      UpsertConventionEnrollmentRequest request, std::string_view actor_uuid);
  Envelope<std::vector<PatientConventionEnrollment>> ListConventionEnrollments(
      std::string_view patient_uuid);
  Envelope<PatientConventionEnrollment> DeleteConventionEnrollment(std::string_view uuid);

  Envelope<PatientVisitHistory> GetPatientVisitHistory(std::string_view patient_uuid,
                                                       std::int64_t limit);

 private:
  PatientService& service_;
};

}  // namespace norvessa::routes::patients
