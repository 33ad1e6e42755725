#pragma once

// Rule tables of the conventions domain.

#include "core/validator/validator.h"
#include "routes/conventions/types.h"

namespace norvessa::routes::conventions {

// The body of an enrolment save (UpsertConventionEnrollmentRequest); the patient record's
// enrolment route runs it unchanged.
const validator::Rules& UpsertConventionEnrollmentRules();

// The body of a convention save (UpsertConventionRequest).
const validator::Rules& UpsertConventionRules();

// The payer type and the coverage mode take the form their rules compared (trimmed and
// lower-cased), so " CNAS" is found as the fund "cnas"; free texts keep what was sent.
void NormalizeListedValues(UpsertConventionRequest& request);

// The enrolment date passed its check after trimming and is stored in that form, so it
// sorts among the other dates.
void NormalizeListedValues(UpsertConventionEnrollmentRequest& request);

}  // namespace norvessa::routes::conventions
