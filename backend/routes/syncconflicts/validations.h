/*
 * Hands out the shared required-field rules for listing and resolving conflicts.
 */
#pragma once

#include "core/validator/validator.h"

namespace norvessa::routes::syncconflicts {

const validator::Rules& ListSyncConflictsRules();
const validator::Rules& ResolveSyncConflictRules();

}  // namespace norvessa::routes::syncconflicts
