#pragma once

// The /role-access group: every employee reads all roles' keys, the administrator replaces
// one role's keys, and the replacement is announced to every station.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::role_permissions {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::role_permissions
