#pragma once

// The /auth group: login (the only route without the employee check), account lookups, and
// the calling employee's own details and password.

#include <memory>

#include "core/database/pool.h"
#include "core/http/http.h"
#include "core/middleware/middleware.h"

namespace norvessa::routes::auth {

// `limiter` counts failed logins per client address. It defaults to the process's login
// limiter, which outlives every start of the server, so a restart does not reset it.
void RegisterRoutes(
    http::RouterGroup& api, database::Pool& pool,
    std::shared_ptr<middleware::IPRateLimiter> limiter = middleware::LoginLimiter());

}  // namespace norvessa::routes::auth
