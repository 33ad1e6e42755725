#pragma once

// The rule table of a consultation save, and the stored form of the dates it checks.

#include "core/validator/validator.h"
#include "routes/consultations/types.h"

namespace norvessa::routes::consultations {

const validator::Rules& UpsertConsultationRules();

// The two dates passed their check after trimming and are stored in that form: a leading
// blank would sort before every date, out of the list's order and the follow-up scan. The
// free texts keep what was sent. Call after the rules passed.
void NormalizeCheckedDates(UpsertConsultationRequest& request);

}  // namespace norvessa::routes::consultations
