/*
 * Checks the default text bounds through Validate, the way a request body meets them, and the
 * choice of a bound from a key on its own. The first test runs many bodies against one small rule
 * table, so that it covers keys the table names, keys it does not, and keys whose rule sets its
 * own length. The second test looks only at how the last word of a key selects the length and
 * whether line ends are allowed.
 */
#include "core/validator/text_bounds.h"

#include <gtest/gtest.h>

#include "core/validator/validator.h"

namespace norvessa::validator {
namespace {

// The count is in pieces, not bytes: 200 times "é" is 400 bytes but 200 characters, which takes
// the bound past its cheap byte test and into counting code points.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Rules run before the general bounds, so the 501 characters of notes fail with the rule's own
// message. The 255 characters of fileName pass although a name is normally held to 200, since a
// rule with its own MaxLength replaces that default.
TEST(TextBoundsTest, EveryTextOfABodyHasTheBoundOfItsKind) {
  // A table that names only `firstName` and bounds only `notes` tighter than the default.
  const Rules rules{
      Required("firstName", {Trim}, {{IsNotEmpty, "First name is required"}}),
      Optional("notes", {}, {{MaxLength(500), "Notes must be at most 500 characters"}}),
      Optional("fileName", {}, {{MaxLength(255), "Filename must be at most 255 characters"}}),
  };
  struct Case {
    std::string name;
    Json body;
    std::string error;  // empty: accepted
  };
  // Each body carries firstName because the table requires it; without it the case would stop at
  // that rule. The texts with a NUL are built with an explicit length, as a plain literal would
  // end at the NUL and the control character would never reach the check.
  std::vector<Case> cases{
      {"names at their bound", {{"firstName", "A"}, {"fullName", Repeat("é", 200)}}, ""},
      {"a name over it, named by no rule",
       {{"firstName", "A"}, {"fullName", Repeat("a", 201)}},
       "fullName must be at most 200 characters"},
      {"snake case",
       {{"firstName", "A"}, {"last_name", Repeat("a", 201)}},
       "last_name must be at most 200 characters"},
      {"a title",
       {{"firstName", "A"}, {"title", Repeat("a", 201)}},
       "title must be at most 200 characters"},
      {"a label in a nested record",
       {{"firstName", "A"}, {"design", {{"footerLabel", Repeat("a", 201)}}}},
       "footerLabel must be at most 200 characters"},
      {"a name in a list of records",
       {{"firstName", "A"}, {"items", Json::array({{{"drugName", Repeat("a", 201)}}})}},
       "drugName must be at most 200 characters"},
      {"an address at 1000", {{"firstName", "A"}, {"address", Repeat("a", 1000)}}, ""},
      {"an address over it",
       {{"firstName", "A"}, {"address", Repeat("a", 1001)}},
       "address must be at most 1000 characters"},
      {"any other text at 100000", {{"firstName", "A"}, {"motif", Repeat("a", 100'000)}}, ""},
      {"any other text over it",
       {{"firstName", "A"}, {"motif", Repeat("a", 100'001)}},
       "motif must be at most 100000 characters"},
      {"a mebibyte-long name",
       {{"firstName", "A"}, {"fullName", Repeat("a", 1 << 20)}},
       "fullName must be at most 200 characters"},
      {"a rule's own tighter bound comes first",
       {{"firstName", "A"}, {"notes", Repeat("a", 501)}},
       "Notes must be at most 500 characters"},
      {"a rule's own wider bound holds", {{"firstName", "A"}, {"fileName", Repeat("a", 255)}}, ""},
      {"a NUL inside a name",
       {{"firstName", std::string("Am\0ina", 6)}},
       "firstName must not contain control characters"},
      {"a line end in a name",
       {{"firstName", "Amina\nBenali"}},
       "firstName must not contain control characters"},
      {"a tab in a name",
       {{"firstName", "Amina\tBenali"}},
       "firstName must not contain control characters"},
      {"DEL in a name",
       {{"firstName", "Amina\x7f"}},
       "firstName must not contain control characters"},
      {"a C1 control in a name",
       {{"firstName", "Ami\xc2\x85na"}},
       "firstName must not contain control characters"},
      {"tabs and line ends in notes", {{"firstName", "A"}, {"notes", "line 1\r\n\tline 2"}}, ""},
      {"a NUL in notes",
       {{"firstName", "A"}, {"notes", std::string("a\0b", 3)}},
       "notes must not contain control characters"},
      {"an escape in a list of texts",
       {{"firstName", "A"}, {"tags", Json::array({"ok", "bad\x1b[0m"})}},
       "tags must not contain control characters"},
      {"letters beyond ASCII and a no-break space pass", {{"firstName", "عائشة\xc2\xa0Zoé"}}, ""},
  };
  // Taken by mutable reference, since Validate rewrites the body in place, here by trimming
  // firstName.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = Validate(c.body, rules);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().message;
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, c.error);
    }
  }
}

// Only the end of the key counts: "nameNotes" is judged by "notes" and "addressLine" by "line", so
// both get the body bound, while "username" has no word break and still counts as a name because
// it ends in "name".
TEST(TextBoundsTest, TheKindOfAKeyIsItsLastWord) {
  struct Case {
    std::string key;
    std::int64_t max;
    bool multi_line;
  } cases[] = {
      {"fullName", 200, false},    {"first_name", 200, false},     {"username", 200, false},
      {"title", 200, false},       {"printLabel", 200, false},     {"address", 1000, true},
      {"homeAddress", 1000, true}, {"addressLine", 100'000, true}, {"notes", 100'000, true},
      {"body", 100'000, true},     {"nameNotes", 100'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(DefaultTextBound(c.key).max_chars, c.max);
    EXPECT_EQ(DefaultTextBound(c.key).multi_line, c.multi_line);
  }
}

}  // namespace
}  // namespace norvessa::validator
