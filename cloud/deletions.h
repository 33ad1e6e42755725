#pragma once

// What a stored deletion record does at the service: the row it names leaves the rows
// area, so neither a pull nor a restore hands it out again.

#include "cloud/store.h"
#include "core/base/error.h"

namespace norvessa::cloud {

// The batch's hook for a deletion record it stored: removes the row of the kind whose local
// table is the record's `entityType`, under its `entityId`. A record that names no kind or
// no stored row removes nothing.
Status RemoveDeletedRow(AccountTx& tx, const StoredRow& deletion);

}  // namespace norvessa::cloud
