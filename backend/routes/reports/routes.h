#pragma once

// The /reports group of the clinic server: three read-only reports for doctors, managers and
// the administrator. Nothing here writes, audits or announces.

#include <memory>

#include "core/base/clock.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::reports {

// `clock` gives the reports their today and now.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    std::shared_ptr<const Clock> clock = SystemClock::Shared());

}  // namespace norvessa::routes::reports
