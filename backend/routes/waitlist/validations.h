#pragma once

// Rule tables of the waiting list, and the stored form of the values they check against a
// fixed list.

#include "core/validator/validator.h"
#include "routes/waitlist/types.h"

namespace norvessa::routes::waitlist {

const validator::Rules& UpsertWaitlistRules();
const validator::Rules& SetWaitlistStatusRules();
const validator::Rules& ScheduleFromWaitlistRules();

// A priority, visit type, preferred period or status that passed its list check after
// trimming and lower-casing is stored in that form ("URGENT" as "urgent"), and the preferred
// days trimmed, as their date check read them. Call after the rules passed.
void NormalizeListedValues(UpsertWaitlistRequest& request);
void NormalizeListedValues(SetWaitlistStatusRequest& request);
void NormalizeListedValues(ScheduleFromWaitlistRequest& request);

}  // namespace norvessa::routes::waitlist
