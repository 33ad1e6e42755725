#pragma once

// Reconcile mode of the cloud restore, after a restore from a bundle: a patient or a
// consultation whose cloud copy is not newer than the restored one keeps its local copy,
// and the clash goes to the conflict log for review as the sync round's pull records it
// (kept "local", both copies, the record's flag), unless the two copies are the same or an
// equal conflict is already open. Every other kind is applied the same way in both modes.

#include <functional>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "modules/sync/kind_registry.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {

using RowApplication = std::function<Status(models::Queries&, const Json&)>;

// Patients and consultations.
bool ReconcilesConflicts(const wire::Kind& kind);

// The row application the run uses for `entry`: its conflict-logging one in reconcile mode
// for the kinds above, else its plain one (empty when the kind has none).
const RowApplication& RowApplicationOf(const KindEntry& entry, bool reconcile);

}  // namespace norvessa::sync
