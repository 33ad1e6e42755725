#pragma once

// The /practitioners group: any employee reads profiles and saves the one linked to their
// own login; only the administrator creates, saves others, links, switches and deletes.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::practitioners {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::practitioners
