#pragma once

// The /services routes of the clinic server. Every authenticated employee may use every
// one of them, whatever the role.

#include <memory>

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"
#include "routes/services/catalog.h"

namespace norvessa::routes::services {

// Makes the service and controller for this build of the router and registers the group
// "/services" under `api`. A save, the active flag and a delete are announced as
// "service" upsert or delete, an import that added services as "service" "import"; bundle
// changes are not announced.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);
// The same over another catalogue (tests).
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster, std::shared_ptr<ServiceCatalog> catalog);

}  // namespace norvessa::routes::services
