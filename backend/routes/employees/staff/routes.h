#pragma once

// The /staff group, for administrators and managers; managers within their limits.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::staff {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::staff
