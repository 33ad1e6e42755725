// The save's rule table: the first error of each body, and the stored form of the category.

#include "routes/services/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"

namespace norvessa::routes::services {
namespace {

// Each request is turned into a body map and run through the table, and the message of the error
// that comes back is compared as a whole.
TEST(UpsertServiceRules, FirstErrorOfEachBody) {
  struct Case {
    const char* label;
    UpsertServiceRequest request;
    std::string error;  // empty: passes
  };
  // An empty request gets "name is required", a text that is not in the table, while three spaces
  // reach the name's own validators. Lengths 200 and 201 sit on either side of the limit. Prices 0
  // and -10 pass because the rule asks only for a number.
  const std::vector<Case> cases = {
      {"nothing", {}, "name is required"},
      {"blank name", {.name = "   ", .category = "acte"}, "A service name is required"},
      {"long name", {.name = std::string(201, 'a'), .category = "acte"},
       "The service name must be at most 200 characters"},
      {"200 characters", {.name = std::string(200, 'a'), .category = "acte"}, ""},
      {"no category", {.name = "Suture"}, "category is required"},
      {"unknown category", {.name = "Suture", .category = "actes"},
       "The category must be visite, analyse, acte, imagerie or autre"},
      {"category lowered for the check", {.name = "Suture", .category = " Visite "}, ""},
      {"bad uuid", {.uuid = "nope", .name = "Suture", .category = "acte"},
       "UUID must be a valid UUID"},
      {"price 0", {.name = "Suture", .category = "acte", .price = 0}, ""},
      {"negative price", {.name = "Suture", .category = "acte", .price = -10}, ""},
  };
  for (const auto& c : cases) {
    Json body = helpers::BuildBodyMap(c.request);
    auto st = validator::Validate(body, UpsertServiceRules());
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.label << ": " << st.error().message;
    } else {
      // The assertion leaves the test if the body passed, so the error is read only when there is
      // one.
      ASSERT_FALSE(st) << c.label;
      EXPECT_EQ(st.error().message, c.error) << c.label;
    }
  }
}

// Normalizing touches the category alone, so the name keeps its outer spaces even though the table
// trims it for its check.
TEST(UpsertServiceRules, CategoryIsStoredTrimmedAndLowered) {
  UpsertServiceRequest request{.name = " Suture ", .category = " IMAGERIE\t"};
  NormalizeListedValues(request);
  EXPECT_EQ(request.category, "imagerie");
  EXPECT_EQ(request.name, " Suture ");  // free text keeps what was sent
}

// A capital, a trailing space or an empty text is enough to miss. "Visite" passes the rule table,
// which lowers it first, but not the bare list test.
TEST(ServiceLists, PanelsAndSpecimensAreExact) {
  EXPECT_TRUE(IsValidLabPanel("maladies_metaboliques"));
  EXPECT_TRUE(IsValidLabPanel("divers"));
  EXPECT_FALSE(IsValidLabPanel("Divers"));
  EXPECT_FALSE(IsValidLabPanel(""));
  EXPECT_TRUE(IsValidSpecimen("swab"));
  EXPECT_FALSE(IsValidSpecimen("blood "));
  EXPECT_FALSE(IsValidCategory("Visite"));
}

}  // namespace
}  // namespace norvessa::routes::services
