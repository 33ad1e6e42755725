#include "routes/routes.h"

namespace norvessa::routes {

RoutesService::RoutesService(database::Pool& pool)
    : business_service_(business::NewBusinessService(pool)),
      business_controller_(business_service_),
      admin_service_(admin::NewAdminService(pool)),
      admin_controller_(admin_service_),
      station_service_(stations::NewStationService(pool)),
      station_controller_(station_service_) {}

std::unique_ptr<RoutesService> NewRoutes(database::Pool& pool) {
  return std::make_unique<RoutesService>(pool);
}

}  // namespace norvessa::routes
