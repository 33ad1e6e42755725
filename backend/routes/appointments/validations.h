#pragma once

// Rule tables of the appointments domain, and the stored form of the values they check
// against a fixed list.

#include "core/validator/validator.h"
#include "routes/appointments/types.h"

namespace norvessa::routes::appointments {

const validator::Rules& UpsertAppointmentRules();
const validator::Rules& SetAppointmentStatusRules();
const validator::Rules& CheckSlotRules();

// A visit type or status that passed its list check after trimming and lower-casing is
// stored in that form ("ARRIVED" as "arrived"). Call after the rules passed.
void NormalizeListedValues(UpsertAppointmentRequest& request);
void NormalizeListedValues(SetAppointmentStatusRequest& request);

}  // namespace norvessa::routes::appointments
