#include "routes/business/controllers.h"

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "routes/business/validations.h"

namespace norvessa::routes::business {

APIResponse BusinessController::CreateOrUpdateBusiness(
    const UpsertBusinessDetailsRequest& request) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertBusinessRules()); !st) {
    return APIResponse(false, helpers::kValidationFailedMessage, BusinessConfiguration{},
                       st.error().message);
  }
  return service_->CreateOrUpdateBusiness(request);
}

BusinessController NewBusinessController(BusinessService& service) {
  return BusinessController(service);
}

}  // namespace norvessa::routes::business
