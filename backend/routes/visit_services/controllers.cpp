/*
 * Stands between the routes and the service: a path uuid that fails its check is answered here and
 * never reaches the service, and the service's own envelope is returned unchanged.
 */
#include "routes/visit_services/controllers.h"

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "core/validator/validator.h"

namespace norvessa::routes::visit_services {

Envelope<VisitService> VisitServiceController::UpsertVisitService(
    const UpsertVisitServiceRequest& request, std::string_view actor_uuid) {
  // The map exists for validation alone. The service receives `request` itself, so a change the
  // validator made to the map would not reach it.
  Json body = helpers::BuildBodyMap(request);
  // The rule table is empty, so no field is checked by a rule here.
  if (auto st = validator::Validate(body, {}); !st)
    return helpers::Invalid<VisitService>(st.error());
  return service_.UpsertVisitService(request, actor_uuid);
}

Envelope<ListVisitServicesResponse> VisitServiceController::ListVisitServices(
    std::string_view appointment_uuid) {
  if (auto st = helpers::ValidateUUID(appointment_uuid); !st) {
    return helpers::Invalid<ListVisitServicesResponse>(st.error());
  }
  return service_.ListVisitServices(appointment_uuid);
}

Envelope<VisitService> VisitServiceController::DeleteVisitService(std::string_view uuid,
                                                                  std::string_view actor_uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<VisitService>(st.error());
  return service_.DeleteVisitService(uuid, actor_uuid);
}

}  // namespace norvessa::routes::visit_services
