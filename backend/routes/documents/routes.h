#pragma once

// The /documents routes of the clinic server. Every logged-in employee may list, read and
// print documents; issuing, previewing and voiding need the role doctor, manager or admin.

#include <memory>

#include "core/base/clock.h"
#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::documents {

// Makes the service and controller for this build of the router and registers the group
// "/documents" under `api`. An issued or voided document is announced as document:upsert.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster,
                    std::shared_ptr<const Clock> clock = SystemClock::Shared());

}  // namespace norvessa::routes::documents
