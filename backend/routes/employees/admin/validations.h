#pragma once

#include "core/validator/validator.h"

namespace norvessa::routes::admin {

inline constexpr int kMinAdminPasswordLength = 8;

const validator::Rules& CreateFirstAdminRules();

}  // namespace norvessa::routes::admin
