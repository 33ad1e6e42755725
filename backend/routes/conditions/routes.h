#pragma once

// The /conditions group of the clinic server: the ICD-10 condition search, open to every
// authenticated employee whatever the role. Answered from memory; nothing is stored.

#include <functional>
#include <vector>

#include "core/base/error.h"
#include "core/database/seed/seed.h"
#include "core/http/http.h"

namespace norvessa::routes::conditions {

using CatalogLoader = std::function<Result<std::vector<seed::ConditionEntry>>()>;

// Loads the embedded catalogue (again at every start of the server, as the router is
// rebuilt then) and registers GET /conditions/search under `api`.
void RegisterRoutes(http::RouterGroup& api);

// The same over another loader, for a catalogue other than the embedded one.
void RegisterRoutes(http::RouterGroup& api, const CatalogLoader& load);

}  // namespace norvessa::routes::conditions
