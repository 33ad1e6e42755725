#pragma once

// The /waitlist routes of the clinic server. Every authenticated employee may use every one
// of them, whatever the role.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::waitlist {

// Makes the appointment service, the waiting-list service over it and the controller for
// this build of the router and registers the group "/waitlist" under `api`. After a
// successful change the handler writes the audit entries the service does not (status
// changes, bookings, deletions) and announces the entry, and for a booking the new visit.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::waitlist
