#include "routes/routes.h"

namespace norvessa::routes {

std::unique_ptr<RoutesService> NewRoutes(database::Pool& pool) {
  return std::make_unique<RoutesService>(pool);
}

}  // namespace norvessa::routes
