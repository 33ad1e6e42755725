#pragma once

// The /exports group of the clinic server: the four CSV files, for every logged-in
// employee. Every answer has status 200; its envelope says whether the file was built.

#include <memory>

#include "core/base/clock.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::exports {

// `clock` gives the patients' file the day their ages are counted at.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    std::shared_ptr<const Clock> clock = SystemClock::Shared());

}  // namespace norvessa::routes::exports
