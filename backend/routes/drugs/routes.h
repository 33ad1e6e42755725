#pragma once

// The /drugs routes of the clinic server. Every authenticated employee may use every one
// of them, whatever the role, the catalogue import and the deletion included.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::drugs {

// Makes the service and controller for this build of the router and registers the group
// "/drugs" under `api`. Only a saved and a deleted drug are broadcast.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::drugs
