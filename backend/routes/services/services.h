#pragma once

// ServiceService: the clinic's billable services (save, read, list, switch on and off,
// soft delete), their bundles, and the built-in catalogue with its import. It holds the
// pool and the catalogue and serves any number of requests at once; every operation
// answers with the envelope, never a separate error.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/services.h"
#include "core/database/pool.h"
#include "routes/services/catalog.h"
#include "routes/services/types.h"

namespace norvessa::routes::services {

// The entity name of a billable service in audit entries and data-change events.
inline constexpr const char* kEntity = "service";

// Row to record: a null price gives none; null or empty specialty ids or metadata give
// none, anything else is decoded (a stored text that does not decode is an error).
Result<Service> toService(const models::Service& row);
Result<std::vector<Service>> mapServices(const std::vector<models::Service>& rows);
// Record to row: an empty list and absent metadata are stored as null.
std::optional<std::string> marshalSpecialtyIds(const std::vector<std::string>& ids);
std::optional<std::string> marshalMetadata(const std::optional<ServiceMetadata>& metadata);
// Two digits after the decimal point, or "" for none (the audit's form of a price).
std::string floatPtrString(const std::optional<double>& price);

class ServiceService {
 public:
  explicit ServiceService(database::Pool& pool,
                          std::shared_ptr<ServiceCatalog> catalog = ServiceCatalog::Embedded())
      : db_(pool), catalog_(std::move(catalog)) {}

  Envelope<Service> UpsertService(const UpsertServiceRequest& request,
                                  std::string_view actor_uuid);
  Envelope<Service> GetServiceByUUID(std::string_view uuid);
  Envelope<ServiceListResponse> ListServices(const ListServicesRequest& request);
  Envelope<Service> SetServiceActive(const SetServiceActiveRequest& request);
  Envelope<Service> DeleteService(std::string_view uuid);
  Envelope<std::vector<Service>> SetServiceComponents(
      std::string_view bundle_uuid, const std::vector<std::string>& component_uuids);
  Envelope<std::vector<Service>> ListServiceComponents(std::string_view bundle_uuid);

  Envelope<ServiceCatalogListResponse> ListCatalog(const ListCatalogRequest& request);
  Envelope<ImportServicesResult> ImportServices(const ImportServicesRequest& request);

 private:
  database::Pool& db_;
  std::shared_ptr<ServiceCatalog> catalog_;
};

}  // namespace norvessa::routes::services
