#pragma once

// The /consultation-attachments routes of the clinic server: any authenticated employee
// lists a consultation's files; attaching and detaching take a doctor, a manager or an
// administrator. Nothing here is announced.

#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::routes::consultation_attachments {

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool);

}  // namespace norvessa::routes::consultation_attachments
