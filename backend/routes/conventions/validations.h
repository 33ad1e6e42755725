#pragma once

// Rule tables of the conventions domain.

#include "core/validator/validator.h"

namespace norvessa::routes::conventions {

// The body of an enrolment save (UpsertConventionEnrollmentRequest); the patient record's
// enrolment route runs it unchanged.
const validator::Rules& UpsertConventionEnrollmentRules();

}  // namespace norvessa::routes::conventions
