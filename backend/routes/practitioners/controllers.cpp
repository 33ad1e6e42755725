#include "routes/practitioners/controllers.h"

#include <optional>
#include <string>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "routes/practitioners/validations.h"

namespace norvessa::routes::practitioners {
namespace {

// The refusal of a failed check, or none.
std::optional<APIResponse<Practitioner>> Check(Json body, const validator::Rules& rules) {
  if (auto st = validator::Validate(body, rules); !st) {
    return APIResponse<Practitioner>(false, helpers::kValidationFailedMessage, std::nullopt,
                                     st.error().message);
  }
  return std::nullopt;
}

// The identifier map holds the path value even when it is empty.
Json IdentifierMap(std::string_view uuid) { return Json{{"uuid", std::string(uuid)}}; }

}  // namespace

APIResponse<Practitioner> PractitionerController::CreateOrUpdatePractitioner(
    std::string_view employee_uuid, const UpsertPractitionerRequest& request) {
  if (auto refused = Check(helpers::BuildBodyMap(request), UpsertPractitionerRules())) {
    return *refused;
  }
  return service_->CreateOrUpdatePractitioner(request, employee_uuid);
}

APIResponse<Practitioner> PractitionerController::GetPractitionerByUUID(std::string_view uuid) {
  if (auto refused = Check(IdentifierMap(uuid), PractitionerIdentifierRules())) return *refused;
  return service_->GetPractitionerByUUID(uuid);
}

APIResponse<Practitioner> PractitionerController::SetPractitionerActive(std::string_view uuid,
                                                                        bool is_active) {
  SetPractitionerActiveRequest request{std::string(uuid), is_active};
  if (auto refused = Check(helpers::BuildBodyMap(request), SetPractitionerActiveRules())) {
    return *refused;
  }
  return service_->SetPractitionerActive(request);
}

APIResponse<Practitioner> PractitionerController::DeletePractitioner(std::string_view uuid) {
  if (auto refused = Check(IdentifierMap(uuid), PractitionerIdentifierRules())) return *refused;
  return service_->DeletePractitioner(uuid);
}

PractitionerController NewPractitionerController(PractitionerService& service) {
  return PractitionerController(service);
}

}  // namespace norvessa::routes::practitioners
