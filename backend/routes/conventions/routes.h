#pragma once

// The /conventions routes of the clinic server. Any logged-in employee lists conventions
// and their covered services; saving, deleting and replacing covered services are for the
// administrator only.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::conventions {

// Makes the service and controller for this build of the router and registers the group
// "/conventions" under `api`. A save is announced as "convention" upsert and a delete as
// "convention" delete (with its audit entry); covered-service changes are neither
// announced nor audited.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::conventions
