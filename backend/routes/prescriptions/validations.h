#pragma once

// Rule tables of the prescriptions domain. The lines of a prescription have none: the
// service checks them.

#include "core/validator/validator.h"

namespace norvessa::routes::prescriptions {

const validator::Rules& CreatePrescriptionRules();
const validator::Rules& VoidPrescriptionRules();
const validator::Rules& ToggleDrugFavoriteRules();

}  // namespace norvessa::routes::prescriptions
