// The convention save's rule table: the first error of each body, and the stored form of
// the listed values.

#include "routes/conventions/validations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helpers/body_map.h"

namespace norvessa::routes::conventions {
namespace {

// Sends each request through the body map and the rule table, and compares the first error word
// for word. A new rule needs a case on either side of its limit, as with the names of 200 and 201
// characters.
TEST(UpsertConventionRules, FirstErrorOfEachBody) {
  struct Case {
    const char* label;
    UpsertConventionRequest request;
    std::string error;  // empty: passes
  };
  // Two messages look alike but come from different places. An empty name is left out of the body,
  // so the missing key is reported as "name is required". A blank name is in the body, is trimmed
  // to nothing and fails its own rule with "Name is required". The first case lacks the payer type
  // too, and the name is reported because its rule stands earlier in the table.
  const std::vector<Case> cases = {
      {"nothing", {}, "name is required"},
      {"blank name", {.name = "   ", .payer_type = "cnas"}, "Name is required"},
      {"201 characters", {.name = std::string(201, 'a'), .payer_type = "cnas"},
       "Name must be at most 200 characters"},
      {"200 characters", {.name = std::string(200, 'a'), .payer_type = "cnas"}, ""},
      {"no payer type", {.name = "CNAS"}, "payerType is required"},
      {"blank payer type", {.name = "CNAS", .payer_type = "  "}, "Payer type is required"},
      {"unknown payer type", {.name = "CNAS", .payer_type = "cnam"},
       "Payer type must be cnas, casnos, mutuelle, entreprise or custom"},
      {"payer type in capitals with a blank", {.name = "CNAS", .payer_type = " CNAS"}, ""},
      {"empty uuid is left out", {.uuid = "", .name = "CNAS", .payer_type = "cnas"}, ""},
      {"malformed uuid", {.uuid = "0190-x", .name = "CNAS", .payer_type = "cnas"},
       "UUID must be a valid UUID"},
      {"long reference",
       {.name = "M", .payer_type = "mutuelle", .payer_reference = std::string(101, 'r')},
       "Payer reference must be at most 100 characters"},
      {"unknown mode", {.name = "M", .payer_type = "mutuelle", .coverage_mode = "flat"},
       "Coverage mode must be percentage or fixed_amount"},
      {"blank mode", {.name = "M", .payer_type = "mutuelle", .coverage_mode = "  "},
       "Coverage mode must be percentage or fixed_amount"},
      {"mode in capitals", {.name = "M", .payer_type = "mutuelle", .coverage_mode = "Fixed_Amount"},
       ""},
      {"negative value", {.name = "M", .payer_type = "mutuelle", .coverage_value = -5},
       "Coverage value can't be negative"},
      {"above 100", {.name = "M", .payer_type = "mutuelle", .coverage_value = 150}, ""},
      {"long notes", {.name = "M", .payer_type = "custom", .notes = std::string(2001, 'n')},
       "Notes must be at most 2000 characters"},
      {"inactive", {.name = "M", .payer_type = "custom", .is_active = false}, ""},
  };
  for (const auto& c : cases) {
    // The body is a separate variable because validation writes the transformed values back into
    // it.
    Json body = helpers::BuildBodyMap(c.request);
    auto st = validator::Validate(body, UpsertConventionRules());
    if (c.error.empty()) {
      // An unexpected error is noted under its label and the remaining cases still run.
      EXPECT_TRUE(st) << c.label << ": " << st.error().message;
    } else {
      // Has to be fatal: the next line reads the error, and a passing result has none.
      ASSERT_FALSE(st) << c.label;
      EXPECT_EQ(st.error().message, c.error) << c.label;
    }
  }
}

TEST(UpsertConventionRules, ListedValuesAreStoredInTheirCheckedForm) {
  UpsertConventionRequest request{.name = " Mutuelle  ",
                                  .payer_type = " CNAS",
                                  .payer_reference = " REF-1 ",
                                  .coverage_mode = "Percentage\t",
                                  .notes = " note "};
  // Called without validating first, which shows that the function depends only on the request.
  // The tab after "Percentage" is trimmed just like a space.
  NormalizeListedValues(request);
  EXPECT_EQ(request.payer_type, "cnas");
  EXPECT_EQ(request.coverage_mode, "percentage");
  // Free texts keep what was sent.
  EXPECT_EQ(request.name, " Mutuelle  ");
  // The rule measures the reference trimmed, yet the stored text keeps its outer spaces.
  EXPECT_EQ(request.payer_reference, " REF-1 ");
  EXPECT_EQ(request.notes, " note ");

  // A mode that was never sent must not become an empty text; the payer type, already in its final
  // form, passes through unchanged.
  UpsertConventionRequest absent{.name = "M", .payer_type = "custom"};
  NormalizeListedValues(absent);
  EXPECT_EQ(absent.coverage_mode, std::nullopt);
}

TEST(UpsertConventionEnrollmentRules, TheEnrolmentDateIsStoredTrimmed) {
  UpsertConventionEnrollmentRequest request;
  request.enrolled_at = " 2026-03-04";
  // Has the same kind of outer blanks as the date, to show that the date alone is trimmed.
  request.member_number = " 42 ";
  NormalizeListedValues(request);
  EXPECT_EQ(request.enrolled_at, "2026-03-04");
  EXPECT_EQ(request.member_number, " 42 ");
}

}  // namespace
}  // namespace norvessa::routes::conventions
