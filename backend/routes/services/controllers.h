#pragma once

// ServiceController: checks what a request brings (the rule table for a save, the UUID
// form for a path) and calls the service. No HTTP types here; every method answers an
// envelope.

#include <string>
#include <string_view>
#include <vector>

#include "routes/services/services.h"

namespace norvessa::routes::services {

class ServiceController {
 public:
  explicit ServiceController(ServiceService& service) : service_(service) {}

  Envelope<Service> UpsertService(UpsertServiceRequest request, std::string_view actor_uuid);
  Envelope<Service> GetServiceByUUID(std::string_view uuid);
  Envelope<ServiceListResponse> ListServices(const ListServicesRequest& request);
  // The path uuid is not tested: a malformed one is simply not found.
  Envelope<Service> SetServiceActive(const SetServiceActiveRequest& request);
  Envelope<Service> DeleteService(std::string_view uuid);
  Envelope<std::vector<Service>> ListServiceComponents(std::string_view bundle_uuid);
  Envelope<std::vector<Service>> SetServiceComponents(
      std::string_view bundle_uuid, const std::vector<std::string>& component_uuids);
  Envelope<ServiceCatalogListResponse> ListServiceCatalog(const ListCatalogRequest& request);
  Envelope<ImportServicesResult> ImportServices(const ImportServicesRequest& request);

 private:
  ServiceService& service_;
};

}  // namespace norvessa::routes::services
