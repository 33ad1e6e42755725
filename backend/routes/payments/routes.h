#pragma once

// The /payments routes of the clinic server. Every route needs a logged-in employee; the two
// discount routes also need the role manager or admin. Each successful change announces the
// whole reloaded payment (for a step, the step's payment), then answers.

#include <memory>

#include "core/base/clock.h"
#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::payments {

// Makes the service and controller for this build of the router and registers the group
// "/payments" under `api`. `clock` gives the service its today (the revenue summary's
// default day, the date of refunds).
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster,
                    std::shared_ptr<const Clock> clock = SystemClock::Shared());

}  // namespace norvessa::routes::payments
