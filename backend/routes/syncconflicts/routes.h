#pragma once

// The /sync-conflicts group: the review of conflicts and of rows that failed to sync, for
// any employee with a token (the page is the administrator's and the managers'). The
// retry and dismissal of failed rows run on the server station's sync engine through the
// hooks the App hands the clinic server, so every station's page acts on the rows it
// lists. Nothing here announces or wakes the sync engine.

#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::syncconflicts {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool);

}  // namespace norvessa::routes::syncconflicts
