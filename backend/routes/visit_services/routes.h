#pragma once

// The /visit-services routes of the clinic server, open to every authenticated employee.
// Each change announces the line, then the visit's payment, then answers.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"
#include "routes/visit_services/services.h"

namespace norvessa::routes::visit_services {

// Makes the service and controller for this build of the router and registers the group
// "/visit-services" under `api`. `lab_auto_assign` is the laboratory step of a new
// catalogue line; empty, there is none.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster, LabAutoAssign lab_auto_assign = {});

}  // namespace norvessa::routes::visit_services
