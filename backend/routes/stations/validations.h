#pragma once

#include "core/validator/validator.h"

namespace norvessa::routes::stations {

const validator::Rules& UpsertStationRules();
const validator::Rules& SetPrimaryStationRules();

}  // namespace norvessa::routes::stations
