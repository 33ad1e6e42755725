#include "routes/patients/controllers.h"

#include <fmt/format.h>

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/conventions/validations.h"
#include "routes/patients/validations.h"

namespace norvessa::routes::patients {

namespace {

// The body's check: the record's body map against the table. The service then gets the
// record as sent, apart from the listed values, which take the form the rules compared.
template <class Request>
Status CheckBody(Request& request, const validator::Rules& rules) {
  Json body = helpers::BuildBodyMap(request);
  NV_RETURN_IF_ERROR(validator::Validate(body, rules));
  if constexpr (requires { NormalizeListedValues(request); }) NormalizeListedValues(request);
  return Ok();
}

// A path UUID's check, then the call.
template <class Call>
auto WithUUID(std::string_view uuid, Call call) -> decltype(call()) {
  using Answer = decltype(call());
  if (auto st = helpers::ValidateUUID(uuid); !st) {
    return helpers::Invalid<decltype(Answer::data)>(st.error());
  }
  return call();
}

}  // namespace

#define NV_CHECK_BODY_(request, rules, Type) \
  if (auto st = CheckBody(request, rules); !st) return helpers::Invalid<Type>(st.error())

Envelope<Patient> PatientController::CreateOrUpdatePatient(UpsertPatientRequest request,
                                                           std::string_view actor_uuid) {
  NV_CHECK_BODY_(request, UpsertPatientRules(), Patient);
  return helpers::Respond(service_.CreateOrUpdatePatient(request, actor_uuid));
}

namespace {

template <class T>
Status CheckBatchSize(const std::vector<T>& rows) {
  if (rows.size() > kMaxPatientsPerBatch) {
    return Fail(MakeError(fmt::format("at most {} patients a request", kMaxPatientsPerBatch)));
  }
  return Ok();
}

}  // namespace

Envelope<std::vector<Envelope<Patient>>> PatientController::CreatePatients(
    CreatePatientsRequest request, std::string_view actor_uuid) {
  using Out = std::vector<Envelope<Patient>>;
  if (auto st = CheckBatchSize(request.patients); !st) return helpers::Invalid<Out>(st.error());
  // The rows the rules refuse keep their refusal; the others are saved together.
  Out out(request.patients.size());
  std::vector<UpsertPatientRequest> checked;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < request.patients.size(); ++i) {
    if (auto st = CheckBody(request.patients[i], UpsertPatientRules()); !st) {
      out[i] = helpers::Invalid<Patient>(st.error());
      continue;
    }
    checked.push_back(std::move(request.patients[i]));
    at.push_back(i);
  }
  auto saved = service_.CreatePatients(checked, actor_uuid);
  for (std::size_t j = 0; j < saved.size(); ++j) out[at[j]] = std::move(saved[j]);
  return helpers::Success(std::move(out), "Patients saved");
}

Envelope<CheckDuplicatePatientsBatchResponse> PatientController::CheckDuplicatePatientsBatch(
    const CheckDuplicatePatientsBatchRequest& request) {
  using Out = CheckDuplicatePatientsBatchResponse;
  if (auto st = CheckBatchSize(request.patients); !st) return helpers::Invalid<Out>(st.error());
  Out out;
  out.results.reserve(request.patients.size());
  for (const auto& row : request.patients) {
    out.results.push_back(service_.CheckDuplicatePatients(row).data);
  }
  return helpers::Success(std::move(out), "Duplicate check complete");
}

Envelope<Patient> PatientController::GetPatientByUUID(std::string_view uuid) {
  return WithUUID(uuid, [&] { return service_.GetPatientByUUID(uuid); });
}

Envelope<PatientListResponse> PatientController::ListPatients(std::string search, std::int64_t page,
                                                              std::int64_t per_page) {
  return service_.ListPatients({std::move(search), page, per_page});
}

Envelope<PatientStats> PatientController::GetPatientStats() { return service_.GetPatientStats(); }

Envelope<Patient> PatientController::SetPatientActive(const SetPatientActiveRequest& request) {
  SetPatientActiveRequest checked = request;
  NV_CHECK_BODY_(checked, SetPatientActiveRules(), Patient);
  return helpers::Respond(service_.SetPatientActive(request));
}

Envelope<CheckDuplicatePatientsResponse> PatientController::CheckDuplicatePatients(
    const CheckDuplicatePatientsRequest& request) {
  return service_.CheckDuplicatePatients(request);
}

Envelope<Patient> PatientController::DeletePatient(std::string_view uuid) {
  return WithUUID(uuid, [&] { return service_.DeletePatient(uuid); });
}

// The seven child kinds: upsert with its table, list by the patient's UUID, delete by the
// record's own UUID.
#define NV_CHILD_METHODS_(Record, Upsert, UpsertRequest, Rules, ServiceUpsert, List, ServiceList,  \
                          Delete, ServiceDelete)                                                   \
  Envelope<Record> PatientController::Upsert(UpsertRequest request, std::string_view actor_uuid) { \
    NV_CHECK_BODY_(request, Rules, Record);                                                        \
    return helpers::Respond(service_.ServiceUpsert(request, actor_uuid));                          \
  }                                                                                                \
  Envelope<std::vector<Record>> PatientController::List(std::string_view patient_uuid) {           \
    return WithUUID(patient_uuid, [&] { return service_.ServiceList(patient_uuid); });             \
  }                                                                                                \
  Envelope<Record> PatientController::Delete(std::string_view uuid) {                              \
    return WithUUID(uuid, [&] { return service_.ServiceDelete(uuid); });                           \
  }

NV_CHILD_METHODS_(PatientAllergy, UpsertPatientAllergy, UpsertPatientAllergyRequest,
                  UpsertPatientAllergyRules(), UpsertAllergy, ListPatientAllergies, ListAllergies,
                  DeletePatientAllergy, DeleteAllergy)
NV_CHILD_METHODS_(PatientCondition, UpsertPatientCondition, UpsertPatientConditionRequest,
                  UpsertPatientConditionRules(), UpsertCondition, ListPatientConditions,
                  ListConditions, DeletePatientCondition, DeleteCondition)
NV_CHILD_METHODS_(PatientMedicalHistoryEntry, UpsertPatientMedicalHistory,
                  UpsertPatientMedicalHistoryRequest, UpsertPatientMedicalHistoryRules(),
                  UpsertMedicalHistory, ListPatientMedicalHistory, ListMedicalHistory,
                  DeletePatientMedicalHistory, DeleteMedicalHistory)
NV_CHILD_METHODS_(PatientEmergencyContact, UpsertPatientEmergencyContact,
                  UpsertPatientEmergencyContactRequest, UpsertPatientEmergencyContactRules(),
                  UpsertEmergencyContact, ListPatientEmergencyContacts, ListEmergencyContacts,
                  DeletePatientEmergencyContact, DeleteEmergencyContact)
NV_CHILD_METHODS_(PatientMedication, UpsertPatientMedication, UpsertPatientMedicationRequest,
                  UpsertPatientMedicationRules(), UpsertMedication, ListPatientMedications,
                  ListMedications, DeletePatientMedication, DeleteMedication)
NV_CHILD_METHODS_(PatientVaccination, UpsertPatientVaccination, UpsertPatientVaccinationRequest,
                  UpsertPatientVaccinationRules(), UpsertVaccination, ListPatientVaccinations,
                  ListVaccinations, DeletePatientVaccination, DeleteVaccination)
NV_CHILD_METHODS_(PatientConventionEnrollment, UpsertConventionEnrollment,
                  UpsertConventionEnrollmentRequest, conventions::UpsertConventionEnrollmentRules(),
                  UpsertConventionEnrollment, ListConventionEnrollments, ListConventionEnrollments,
                  DeleteConventionEnrollment, DeleteConventionEnrollment)

#undef NV_CHILD_METHODS_

Envelope<std::vector<PatientMedication>> PatientController::ListActivePatientMedications(
    std::string_view patient_uuid) {
  return WithUUID(patient_uuid, [&] { return service_.ListActiveMedications(patient_uuid); });
}

Envelope<PatientMedication> PatientController::StopPatientMedication(
    StopPatientMedicationRequest request) {
  NV_CHECK_BODY_(request, StopPatientMedicationRules(), PatientMedication);
  return helpers::Respond(service_.StopMedication(request));
}

Envelope<std::vector<VaccinationDue>> PatientController::ListVaccinationsDue(
    std::string_view due_by) {
  return service_.ListVaccinationsDue(due_by);
}

Envelope<PatientVisitHistory> PatientController::GetPatientVisitHistory(
    std::string_view patient_uuid, std::int64_t limit) {
  return WithUUID(patient_uuid, [&] { return service_.GetVisitHistory(patient_uuid, limit); });
}

#undef NV_CHECK_BODY_

}  // namespace norvessa::routes::patients
