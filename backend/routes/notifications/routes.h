#pragma once

// The /notifications group: every logged-in employee's inbox, whatever the role. Nothing
// here broadcasts; the rows reach the cloud at the sync engine's next timed round.

#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::notifications {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool);

}  // namespace norvessa::routes::notifications
