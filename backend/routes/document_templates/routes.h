#pragma once

// The /document-templates routes of the clinic server, open to every logged-in employee:
// list, save, import and delete templates, and read and save a practitioner's document print
// settings.

#include "core/broadcast/broadcast.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::document_templates {

// Makes the service and controller for this build of the router and registers the group
// "/document-templates" under `api`. A saved template is announced as
// document_template:upsert, a deleted one as document_template:delete.
void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster);

}  // namespace norvessa::routes::document_templates
