#pragma once

// The /prescriptions routes of the clinic server. Every route needs a logged-in employee;
// the three writing routes also need the role doctor, manager or admin. A read of one
// prescription is audited ("view", or "print" for its /pdf twin); a create and a void are
// audited and announced as an upsert of the whole prescription.

#include <memory>

#include "core/base/clock.h"
#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::prescriptions {

// Makes the service and controller for this build of the router and registers the group
// "/prescriptions" under `api`. `clock` numbers and dates the prescriptions.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster,
                    std::shared_ptr<const Clock> clock = SystemClock::Shared());

}  // namespace norvessa::routes::prescriptions
