#pragma once

// The /auth group: login (the only route without the employee check), account lookups, and
// the calling employee's own details and password.

#include <memory>

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"
#include "core/middleware/middleware.h"

namespace norvessa::routes::auth {

// `limiter` counts failed logins per client address. It defaults to the process's login
// limiter, which outlives every start of the server, so a restart does not reset it.
// `sessions`, when given, hears of each password change, so the live sockets of the
// account end with its other sessions.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    std::shared_ptr<middleware::IPRateLimiter> limiter = middleware::LoginLimiter(),
                    broadcast::Broadcaster* sessions = nullptr);

}  // namespace norvessa::routes::auth
