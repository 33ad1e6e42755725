#pragma once

// PatientService: the patient record, its duplicate check, its clinical child records and
// enrolments, and its visit history. It holds only the pool and serves any number of
// requests at once; every operation answers with the envelope, never a separate error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "routes/patients/types.h"

namespace norvessa::routes::patients {

template <class T>
using Envelope = types::APIResponse<T>;

class PatientService {
 public:
  // The clock gives "today" to the age and the due-vaccination list; tests pass a fake one.
  explicit PatientService(database::Pool& pool,
                          std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : db_(pool), clock_(std::move(clock)) {}

  // ---- the patient ----
  Envelope<Patient> CreateOrUpdatePatient(const UpsertPatientRequest& request,
                                          std::string_view actor_uuid);
  // New patients in one transaction, each row's answer its own (a failed row undoes only
  // itself) and every "create" audit entry committed with them; in the order of `rows`.
  std::vector<Envelope<Patient>> CreatePatients(const std::vector<UpsertPatientRequest>& rows,
                                                std::string_view actor_uuid);
  Envelope<Patient> GetPatientByUUID(std::string_view uuid);
  Envelope<PatientListResponse> ListPatients(const ListPatientsRequest& request);
  Envelope<PatientStats> GetPatientStats();
  Envelope<Patient> SetPatientActive(const SetPatientActiveRequest& request);
  Envelope<Patient> DeletePatient(std::string_view uuid);
  Envelope<PatientVisitHistory> GetVisitHistory(std::string_view patient_uuid, std::int64_t limit);
  Envelope<CheckDuplicatePatientsResponse> CheckDuplicatePatients(
      const CheckDuplicatePatientsRequest& request);

  // ---- child records ----
  Envelope<PatientAllergy> UpsertAllergy(const UpsertPatientAllergyRequest& request,
                                         std::string_view actor_uuid);
  Envelope<std::vector<PatientAllergy>> ListAllergies(std::string_view patient_uuid);
  Envelope<PatientAllergy> DeleteAllergy(std::string_view uuid);

  Envelope<PatientCondition> UpsertCondition(const UpsertPatientConditionRequest& request,
                                             std::string_view actor_uuid);
  Envelope<std::vector<PatientCondition>> ListConditions(std::string_view patient_uuid);
  Envelope<PatientCondition> DeleteCondition(std::string_view uuid);

  Envelope<PatientMedicalHistoryEntry> UpsertMedicalHistory(
      const UpsertPatientMedicalHistoryRequest& request, std::string_view actor_uuid);
  Envelope<std::vector<PatientMedicalHistoryEntry>> ListMedicalHistory(
      std::string_view patient_uuid);
  Envelope<PatientMedicalHistoryEntry> DeleteMedicalHistory(std::string_view uuid);

  Envelope<PatientEmergencyContact> UpsertEmergencyContact(
      const UpsertPatientEmergencyContactRequest& request, std::string_view actor_uuid);
  Envelope<std::vector<PatientEmergencyContact>> ListEmergencyContacts(
      std::string_view patient_uuid);
  Envelope<PatientEmergencyContact> DeleteEmergencyContact(std::string_view uuid);

  Envelope<PatientMedication> UpsertMedication(const UpsertPatientMedicationRequest& request,
                                               std::string_view actor_uuid);
  Envelope<std::vector<PatientMedication>> ListMedications(std::string_view patient_uuid);
  Envelope<std::vector<PatientMedication>> ListActiveMedications(std::string_view patient_uuid);
  Envelope<PatientMedication> StopMedication(const StopPatientMedicationRequest& request);
  Envelope<PatientMedication> DeleteMedication(std::string_view uuid);

  Envelope<PatientVaccination> UpsertVaccination(const UpsertPatientVaccinationRequest& request,
                                                 std::string_view actor_uuid);
  Envelope<std::vector<PatientVaccination>> ListVaccinations(std::string_view patient_uuid);
  Envelope<PatientVaccination> DeleteVaccination(std::string_view uuid);
  // An empty due-by date means today, by the local calendar.
  Envelope<std::vector<VaccinationDue>> ListVaccinationsDue(std::string_view due_by);

  Envelope<PatientConventionEnrollment> UpsertConventionEnrollment(
      const UpsertConventionEnrollmentRequest& request, std::string_view actor_uuid);
  Envelope<std::vector<PatientConventionEnrollment>> ListConventionEnrollments(
      std::string_view patient_uuid);
  Envelope<PatientConventionEnrollment> DeleteConventionEnrollment(std::string_view uuid);

 private:
  database::Pool& db_;
  std::shared_ptr<const Clock> clock_;
};

// The age in whole years on `today` (YYYY-MM-DD) of someone born on `date_of_birth`: one
// less than the difference of the years until the month and day of birth come round.
// Absent when either day does not parse or the birth lies after today.
std::optional<std::int64_t> AgeOn(const std::optional<std::string>& date_of_birth,
                                  std::string_view today);

// The stored form of a language list (absent for none) and back: a stored text that is not
// a JSON list of texts reads as a list holding that whole text.
std::optional<std::string> MarshalLanguages(const std::optional<std::vector<std::string>>& list);
std::vector<std::string> UnmarshalLanguages(const std::optional<std::string>& stored);

}  // namespace norvessa::routes::patients
