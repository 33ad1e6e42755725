#pragma once

// The /stations group: the station record, behind the server's checks, with no role guard.

#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::stations {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool);

}  // namespace norvessa::routes::stations
