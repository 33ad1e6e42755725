#pragma once

// The /business group: the clinic details, behind the server's checks, with no role guard.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::business {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::business
