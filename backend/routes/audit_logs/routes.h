#pragma once

// The /audit-logs group: one record's history for every logged-in employee, the whole
// trail for the administrator alone. Nothing here writes or announces.

#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::audit_logs {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool);

}  // namespace norvessa::routes::audit_logs
