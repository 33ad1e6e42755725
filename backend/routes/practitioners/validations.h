#pragma once

#include "core/validator/validator.h"

namespace norvessa::routes::practitioners {

const validator::Rules& UpsertPractitionerRules();
const validator::Rules& SetPractitionerActiveRules();
// Reading or deleting one profile by its uuid.
const validator::Rules& PractitionerIdentifierRules();

}  // namespace norvessa::routes::practitioners
