#pragma once

// The /patients routes of the clinic server. Every authenticated employee may use every
// one of them, whatever the role.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::patients {

// Makes the service and controller for this build of the router and registers the group
// "/patients" under `api`. Only the patient's own save, active flag and delete are
// broadcast; child records and the stop of a medication are not.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::patients
