#pragma once

// The drug reference data as the cloud restore imports and rebuilds it: the interaction
// classes, the embedded drug catalogue (its import answer's error as the failure's text),
// the class members and the interaction pairs, each on the pool in its own transaction.

#include "core/database/pool.h"
#include "modules/sync/restore.h"

namespace norvessa::routes::drugs {

sync::ReferenceReseed CloudRestoreReseed(database::Pool& pool);

}  // namespace norvessa::routes::drugs
