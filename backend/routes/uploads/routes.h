#pragma once

// The /uploads group: the upload records, behind the server's checks, open to every role.
// Upload writes are announced to no one: the changed rows reach the cloud at the sync
// engine's next timed pass.

#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::uploads {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool);

}  // namespace norvessa::routes::uploads
