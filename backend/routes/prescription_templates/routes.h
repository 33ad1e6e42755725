#pragma once

// The /prescription-templates routes: any logged-in employee reads and saves a
// practitioner's layout. A save is announced; nothing here is audited.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::prescription_templates {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::prescription_templates
