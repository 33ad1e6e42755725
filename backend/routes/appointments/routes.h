#pragma once

// The /appointments routes of the clinic server. Every authenticated employee may use every
// one of them, whatever the role.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::appointments {

// Makes the service, controller and payment service for this build of the router and
// registers the group "/appointments" under `api`. After a successful change the handler
// writes the audit entries the service does not, announces the visit, and moves the visit's
// payment with its status.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::appointments
