#pragma once

// The /staff-schedules group: every logged-in employee may read, save and delete the weekly
// blocks; each save and deletion is announced.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::staff_schedules {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::staff_schedules
