#pragma once

#include "core/validator/validator.h"

namespace norvessa::routes::auth {

// Both fields required; the transforms shape only what the checks see.
const validator::Rules& LoginRules();

}  // namespace norvessa::routes::auth
