#pragma once

// The rule table of a service save, the lists an analysis's metadata is held to, and the
// stored form of the values the table checks against a fixed list.

#include <string_view>

#include "core/validator/validator.h"
#include "routes/services/types.h"

namespace norvessa::routes::services {

const validator::Rules& UpsertServiceRules();

// The five categories, exactly as stored.
bool IsValidCategory(std::string_view category);
// The 29 laboratory panels and the 5 specimens of an analysis; case and spaces count.
bool IsValidLabPanel(std::string_view panel);
bool IsValidSpecimen(std::string_view specimen);

// The category passed the table after trimming and lower-casing, so it is stored in that
// form (" Visite" is saved "visite"); the rest of the request keeps what was sent. Call
// after the rules passed.
void NormalizeListedValues(UpsertServiceRequest& request);

}  // namespace norvessa::routes::services
