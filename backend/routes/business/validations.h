#pragma once

#include "core/validator/validator.h"

namespace norvessa::routes::business {

const validator::Rules& UpsertBusinessRules();

}  // namespace norvessa::routes::business
