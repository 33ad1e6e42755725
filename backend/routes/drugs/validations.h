#pragma once

// The drug rule table, and the stored form of the values it checks against a fixed list.

#include "core/validator/validator.h"
#include "routes/drugs/types.h"

namespace norvessa::routes::drugs {

const validator::Rules& UpsertDrugRules();

// `list` is stored trimmed, and `kind`, `origin` and `status` trimmed and lower-cased, as
// the rules compared them, so " narcotic" counts as a narcotic and "Active" as active.
// Call after the rules passed.
void NormalizeListedValues(UpsertDrugRequest& request);

}  // namespace norvessa::routes::drugs
