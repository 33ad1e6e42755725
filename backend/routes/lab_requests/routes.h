#pragma once

// The /lab-requests routes of the clinic server. Every authenticated employee may list,
// read, print and keep print settings; issuing a request, recording a result and voiding
// need the role doctor, manager or admin.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::lab_requests {

// Makes the service and controller for this build of the router and registers the group
// "/lab-requests" under `api`. A created or voided request is announced as
// lab_request:upsert; the billing lines a creation adds, then the visit's payment, follow.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::lab_requests
