#pragma once

// Runs the rule tables before the service; operations without input pass straight through.

#include <string_view>

#include "routes/practitioners/services.h"

namespace norvessa::routes::practitioners {

class PractitionerController {
 public:
  explicit PractitionerController(PractitionerService& service) : service_(&service) {}

  APIResponse<Practitioner> CreateOrUpdatePractitioner(std::string_view employee_uuid,
                                                       const UpsertPractitionerRequest& request);
  APIResponse<Practitioner> GetActivePractitioner() { return service_->GetActivePractitioner(); }
  APIResponse<PractitionerListResponse> ListPractitioners() {
    return service_->ListPractitioners();
  }
  CountResponse CountPractitioners() { return service_->CountPractitioners(); }
  CountResponse CountActivePractitioners() { return service_->CountActivePractitioners(); }
  APIResponse<Practitioner> GetPractitionerByEmployeeUUID(std::string_view employee_uuid) {
    return service_->GetPractitionerByEmployeeUUID(employee_uuid);
  }
  APIResponse<Practitioner> GetPractitionerByUUID(std::string_view uuid);
  APIResponse<Practitioner> SetPractitionerActive(std::string_view uuid, bool is_active);
  APIResponse<Practitioner> DeletePractitioner(std::string_view uuid);

 private:
  PractitionerService* service_;
};

PractitionerController NewPractitionerController(PractitionerService& service);

}  // namespace norvessa::routes::practitioners
