#pragma once

// The image blob routes of the sync group: a station stores the sealed bytes of an upload
// and any station of the same account fetches them again.

#include "cloud/store.h"
#include "core/base/clock.h"
#include "core/http/http.h"

namespace norvessa::cloud {

// POST and GET /v1/clinics/sync/uploads/:uuid/blob, behind the sync group's checks.
void MountBlobRoutes(http::Router& router, Store& store, std::shared_ptr<const Clock> clock);

}  // namespace norvessa::cloud
