#include "routes/services/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/services/validations.h"

namespace norvessa::routes::services {

namespace {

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

Envelope<Service> ServiceController::UpsertService(UpsertServiceRequest request,
                                                   std::string_view actor_uuid) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertServiceRules()); !st) {
    return helpers::Invalid<Service>(st.error());
  }
  NormalizeListedValues(request);
  return helpers::Respond(service_.UpsertService(request, actor_uuid));
}

Envelope<Service> ServiceController::GetServiceByUUID(std::string_view uuid) {
  return WithUUID(uuid, [&] { return service_.GetServiceByUUID(uuid); });
}

Envelope<ServiceListResponse> ServiceController::ListServices(const ListServicesRequest& request) {
  return service_.ListServices(request);
}

Envelope<Service> ServiceController::SetServiceActive(const SetServiceActiveRequest& request) {
  return service_.SetServiceActive(request);
}

Envelope<Service> ServiceController::DeleteService(std::string_view uuid) {
  return WithUUID(uuid, [&] { return service_.DeleteService(uuid); });
}

Envelope<std::vector<Service>> ServiceController::ListServiceComponents(
    std::string_view bundle_uuid) {
  return WithUUID(bundle_uuid, [&] { return service_.ListServiceComponents(bundle_uuid); });
}

Envelope<std::vector<Service>> ServiceController::SetServiceComponents(
    std::string_view bundle_uuid, const std::vector<std::string>& component_uuids) {
  return WithUUID(bundle_uuid,
                  [&] { return service_.SetServiceComponents(bundle_uuid, component_uuids); });
}

Envelope<ServiceCatalogListResponse> ServiceController::ListServiceCatalog(
    const ListCatalogRequest& request) {
  return service_.ListCatalog(request);
}

Envelope<ImportServicesResult> ServiceController::ImportServices(
    const ImportServicesRequest& request) {
  return service_.ImportServices(request);
}

}  // namespace norvessa::routes::services
