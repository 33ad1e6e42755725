#pragma once

// The /consultations routes of the clinic server. Every authenticated employee may list and
// read consultations; saving and deleting take a doctor, a manager or an administrator.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::consultations {

// Makes the appointment, payment and consultation services and the controller for this
// build of the router and registers the group "/consultations" under `api`. The handlers
// add what needs the request: the acting practitioner, the audit entries of creation,
// viewing and deletion, and the announcement of a save.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::consultations
