/*
 * Supplies the required-field rules for listing and resolving sync conflicts: each table is built
 * on its first call and shared by reference afterwards, and which resolution words are valid is
 * not decided here.
 */
#include "routes/syncconflicts/validations.h"

namespace norvessa::routes::syncconflicts {

using namespace validator;

const Rules& ListSyncConflictsRules() {
  static const Rules rules = {
      {.Key = "entityType", .Validators = {{IsNotEmpty, "entityType is required"}}},
      {.Key = "entityUuid", .Validators = {{IsNotEmpty, "entityUuid is required"}}},
  };
  return rules;
}

const Rules& ResolveSyncConflictRules() {
  static const Rules rules = {
      {.Key = "uuid", .Validators = {{IsNotEmpty, "uuid is required"}}},
      {.Key = "resolution", .Validators = {{IsNotEmpty, "resolution is required"}}},
  };
  return rules;
}

}  // namespace norvessa::routes::syncconflicts
