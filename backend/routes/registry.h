#pragma once

// The one place that hands the clinic server's main /api/v1 group to every domain, in a
// fixed order. It runs at every start of the server, so each domain's services and
// controllers are made anew each time.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes {

// `api` already carries the station check and the employee check.
void RegisterAllRoutes(http::RouterGroup& api, database::Pool& pool,
                       broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes
