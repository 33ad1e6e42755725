/*
 * Chooses which row application a restored kind gets, from the run's mode and, in reconcile mode,
 * its push key.
 */
#include "modules/sync/restore_conflicts.h"

namespace norvessa::sync {

bool ReconcilesConflicts(const wire::Kind& kind) {
  return kind.push_key == "patients" || kind.push_key == "consultations";
}

const RowApplication& RowApplicationOf(const KindEntry& entry, bool reconcile) {
  if (reconcile && ReconcilesConflicts(*entry.kind)) return entry.restore.reconcile;
  return entry.restore.apply;
}

}  // namespace norvessa::sync
