#pragma once

// What deletion records do at the service. A stored record removes the row it names (an
// upload's blob too), so that neither a pull nor a restore hands that row out again; a row
// pushed again after its removal is accepted and dropped, unless its id is made from its
// content and it was made after the removal, in which case it is stored and the record is
// withdrawn. A record older than the row it names is accepted and dropped. The stations
// carry records out by the same rule (modules/sync/deletions.h), so every side ends alike.

#include <vector>

#include "cloud/store.h"
#include "core/base/error.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::cloud {

// The batch's hook before it stores the new versions of `kind` (BatchHooks::before_store):
// leaves in `to_store` what is to be stored and removes what the deletion records among
// them name.
Status SettleDeletions(AccountTx& tx, const sync::wire::Kind& kind,
                       std::vector<StoredRow>& to_store);

// After a blob was stored for `upload_uuid`: removes it again when a stored record says the
// upload was removed, so a station that sent it before it heard of the removal leaves
// nothing behind.
Status DropBlobOfRemovedUpload(AccountTx& tx, std::string_view upload_uuid);

}  // namespace norvessa::cloud
