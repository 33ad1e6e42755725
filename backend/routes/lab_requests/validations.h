#pragma once

// The rule tables of the laboratory routes. Every listed field is checked trimmed; the
// service receives the values as sent.

#include "core/validator/validator.h"

namespace norvessa::routes::lab_requests {

const validator::Rules& CreateLabRequestRules();
const validator::Rules& UpdateLabRequestItemResultRules();
const validator::Rules& VoidLabRequestRules();

}  // namespace norvessa::routes::lab_requests
