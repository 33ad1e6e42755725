/*
 * Drives the checks, transforms and rule walk of the validator through tables of cases and
 * compares exact message texts. A check or a whole rule table goes through Outcome, which turns a
 * Status into text, with "" standing for a pass, so one column of expected strings serves accepted
 * and refused input alike. Single checks are fed loose values. Rule tables are fed bodies written
 * by hand or, in one test, built from a record by jsonrec::BodyMap. The tests share no state, and
 * the loops use EXPECT, so one wrong case does not hide those after it.
 */
#include "core/validator/validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::validator {
namespace {

// The text of a failed check, or "" when it passes.
std::string Outcome(const ValidatorFunc& check, const Json& value) {
  Status st = check(value);
  // st.error() is read only when the Status converts to false; on success there is no error to
  // read.
  return st ? std::string() : st.error().message;
}

// The body is taken by value because Validate writes transformed values back into it: the copy
// leaves the const case tables untouched. A test that needs to see those written-back values must
// call Validate itself.
std::string Outcome(const Rules& rules, Json body) {
  Status st = Validate(body, rules);
  return st ? std::string() : st.error().message;
}

// One row per call of a check. The kind given to value matters as much as its number:
// std::int64_t{3}, std::uint64_t{3} and 3.0 are three different inputs to IsNumber, IsInt and
// IsFloat.
struct CheckCase {
  const char* name;
  ValidatorFunc check;
  Json value;
  std::string want;  // "" when the check passes
};

void RunCases(const std::vector<CheckCase>& cases) {
  for (const auto& c : cases) {
    // Failures in every table are reported from this one statement, and names repeat between rows,
    // so the value is printed beside the name to tell which row failed.
    EXPECT_EQ(Outcome(c.check, c.value), c.want) << c.name << " on " << c.value.dump();
  }
}

// Repeats a whole UTF-8 sequence, which std::string(n, c) cannot do since it repeats a single
// byte. The result is empty when n is zero or negative.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ChecksTest, BuiltIns) {
  // A default-constructed Json is null, the form in which a missing value reaches a check.
  const Json absent;
  // The refusals pin down how strict each check is. IsNumeric takes ASCII digits only, so a sign,
  // a decimal point or Arabic-Indic digits fail. IsUUID needs the hyphens, takes either letter
  // case and does not trim, so one leading blank is refused. IsDate follows the calendar: 29
  // February passes for 2024, a leap year, and fails for 2025, and "2025-2-3" fails for lacking
  // its zeros. IsInt refuses 3.0 although its value is whole, because the kind decides.
  RunCases({
      {"IsNotEmpty", IsNotEmpty, absent, "value is nil"},
      {"IsNotEmpty", IsNotEmpty, false, "value is false"},
      {"IsNotEmpty", IsNotEmpty, true, ""},
      {"IsNotEmpty", IsNotEmpty, std::int64_t{0}, "value is zero"},
      {"IsNotEmpty", IsNotEmpty, 0.0, "value is zero"},
      {"IsNotEmpty", IsNotEmpty, std::int64_t{-3}, ""},
      {"IsNotEmpty", IsNotEmpty, "", "value is empty"},
      {"IsNotEmpty", IsNotEmpty, Json::array(), "value is empty"},
      {"IsNotEmpty", IsNotEmpty, Json::object(), "value is empty"},
      {"IsNotEmpty", IsNotEmpty, "x", ""},
      {"IsNumeric", IsNumeric, "0123", ""},
      {"IsNumeric", IsNumeric, "", "value must contain only numeric characters"},
      {"IsNumeric", IsNumeric, "-12", "value must contain only numeric characters"},
      {"IsNumeric", IsNumeric, "1.5", "value must contain only numeric characters"},
      {"IsNumeric", IsNumeric, "\u0661\u0662", "value must contain only numeric characters"},
      {"IsNumeric", IsNumeric, std::int64_t{12}, "value must be a string"},
      {"IsEmail", IsEmail, "amina@example.dz", ""},
      {"IsEmail", IsEmail, "Amina Benali <amina@example.dz>", ""},
      {"IsEmail", IsEmail, "\"Dr. B\" <b.x+1@clinic.example>", ""},
      {"IsEmail", IsEmail, "amina", "value is not a valid email address"},
      {"IsEmail", IsEmail, "amina@", "value is not a valid email address"},
      {"IsEmail", IsEmail, "a..b@example.dz", "value is not a valid email address"},
      {"IsEmail", IsEmail, "a b@example.dz", "value is not a valid email address"},
      {"IsEmail", IsEmail, true, "value is not a string"},
      {"IsNumber", IsNumber, std::int64_t{3}, ""},
      {"IsNumber", IsNumber, 2.5, ""},
      {"IsNumber", IsNumber, std::uint64_t{3}, "value must be a number"},
      {"IsNumber", IsNumber, "3", "value must be a number"},
      {"IsInt", IsInt, std::int64_t{3}, ""},
      {"IsInt", IsInt, 3.0, "value must be an integer"},
      {"IsInt", IsInt, std::uint64_t{3}, "value must be an integer"},
      {"IsFloat", IsFloat, 3.0, ""},
      {"IsFloat", IsFloat, std::int64_t{3}, "value must be a float"},
      {"IsBool", IsBool, false, ""},
      {"IsBool", IsBool, "true", "value must be a boolean"},
      {"IsURL", IsURL, "https://clinic.example:8443/a?b=1", ""},
      {"IsURL", IsURL, "/images/photo.png", ""},
      {"IsURL", IsURL, "clinic.example/a", "value is not a valid URL"},
      {"IsURL", IsURL, "https://bad host/", "value is not a valid URL"},
      {"IsURL", IsURL, "", "value is not a valid URL"},
      {"IsURL", IsURL, std::int64_t{1}, "value must be a string"},
      {"IsUUID", IsUUID, "0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b", ""},
      {"IsUUID", IsUUID, "0190A1B2-C3D4-7E5F-8A6B-1C2D3E4F5A6B", ""},
      {"IsUUID", IsUUID, " 0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b", "value is not a valid UUID"},
      {"IsUUID", IsUUID, "0190a1b2c3d47e5f8a6b1c2d3e4f5a6b", "value is not a valid UUID"},
      {"IsUUID", IsUUID, "0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6g", "value is not a valid UUID"},
      {"IsUUID", IsUUID, std::int64_t{1}, "value must be a string"},
      {"IsDate", IsDate, "2024-02-29", ""},
      {"IsDate", IsDate, "2025-02-29", "value is not a valid date (expected format: YYYY-MM-DD)"},
      {"IsDate", IsDate, "2025-02-30", "value is not a valid date (expected format: YYYY-MM-DD)"},
      {"IsDate", IsDate, "2025-2-3", "value is not a valid date (expected format: YYYY-MM-DD)"},
      {"IsDate", IsDate, "2025-13-01", "value is not a valid date (expected format: YYYY-MM-DD)"},
      {"IsDate", IsDate, Json::array(), "value must be a string"},
  });
}

TEST(ChecksTest, AUrlIsAPathOrAnAbsoluteUrlAndOpaqueOnlyForTheSchemesThisSystemWrites) {
  struct Case {
    const char* url;
    bool valid;
  };
  // Three forms pass: a path starting with a slash, a scheme followed by a slash, and an opaque
  // scheme:rest for cloud, http and https. That last list is what refuses "javascript:alert(1)"
  // and "data:" texts. "cloudy:x" shows that the whole scheme name has to match, not just its
  // beginning.
  const std::vector<Case> cases = {
      {"cloud:0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b", true},  // an upload in the cloud
      {"CLOUD:0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b", true},  // schemes ignore case
      {"https:clinic.example", true},
      {"http:x", true},
      {"cloud:", false},  // nothing after the scheme
      {"cloud: 0190a1b2", false},
      {"javascript:alert(1)", false},
      {"data:image/png;base64,AAAA", false},
      {"mailto:amina@example.dz", false},
      {"cloudy:x", false},
      {"ftp://files.example/a", true},  // a hierarchical URL of any scheme, as before
      {"file:/etc/hosts", true},
      {"/images/photo.png", true},
      {"clinic.example/a", false},
  };
  for (const auto& c : cases) {
    Status st = IsURL(Json(c.url));
    EXPECT_EQ(st.has_value(), c.valid) << c.url;
    // A URL that was accepted by mistake has already failed the expectation above, but the test
    // goes on, so !st is needed here to avoid asking a successful Status for its error.
    if (!c.valid && !st) {
      EXPECT_EQ(st.error().message, "value is not a valid URL") << c.url;
    }
  }
}

TEST(ChecksTest, LengthBoundsCountCodePoints) {
  const std::string arabic_two = "\u0639\u0644";  // two letters, four bytes
  // The accented letter shows why bytes must not be counted: it is one code point in two bytes, so
  // a byte count would let it through MinLength(2), and sixty of them, 120 bytes, would break
  // MaxLength(100). Lists are measured in elements and get their own wording. An absent value
  // yields "value is nil" rather than the message about kinds.
  RunCases({
      {"MaxLength 100", MaxLength(100), std::string(100, 'a'), ""},
      {"MaxLength 100", MaxLength(100), std::string(101, 'a'),
       "value must be at most 100 characters long"},
      {"MaxLength 100", MaxLength(100), Repeat("\u00e9", 60), ""},  // 120 bytes
      {"MaxLength 2", MaxLength(2), Json::array({1, 2, 3}), "value must have at most 2 elements"},
      {"MaxLength", MaxLength(2), Json(), "value is nil"},
      {"MaxLength", MaxLength(2), std::int64_t{5},
       "value must be a string, slice, or array, got int64"},
      {"MinLength 2", MinLength(2), "a", "value must be at least 2 characters long"},
      {"MinLength 2", MinLength(2), "\u00e9", "value must be at least 2 characters long"},
      {"MinLength 2", MinLength(2), arabic_two, ""},
      {"MinLength 2", MinLength(2), Json::array({1}), "value must have at least 2 elements"},
      {"MinLength", MinLength(2), Json(), "value is nil"},
      {"MinLength", MinLength(2), true, "value must be a string, slice, or array, got bool"},
  });
}

TEST(ChecksTest, NumericBoundsAndLists) {
  // Bounds are inclusive: 1 passes Min(1) and 5.0 passes Max(5). Integers are compared with real
  // bounds without rounding the bound, so 2 fails Min(2.5). IsIn compares the kind too, so the
  // real 1.0 is not found in a list holding the integer 1. Regex looks for a match anywhere unless
  // the pattern is anchored, which is why "[0-9]" accepts "ab3cd". Each counts from zero: two good
  // ids come first, so the bad third is reported at index 2.
  RunCases({
      {"Min 1", Min(1), 0.5, "value must be greater than or equal to 1"},
      {"Min 1", Min(1), std::int64_t{1}, ""},
      {"Min 1", Min(1), "1", "value must be a number"},
      {"Min 1", Min(1), Json(), "value must be a number"},
      {"Min 2.5", Min(2.5), std::int64_t{2}, "value must be greater than or equal to 2.5"},
      {"Max 5", Max(5), std::int64_t{6}, "value must be less than or equal to 5"},
      {"Max 5", Max(5), 5.0, ""},
      {"IsIn", IsIn({"A4", "A5"}), "A4", ""},
      {"IsIn", IsIn({"A4", "A5"}), "a4", "value must be one of [A4 A5]"},
      {"IsIn", IsIn({"A4", "A5"}), Json(), "value is nil"},
      {"IsIn kinds", IsIn({std::int64_t{1}}), 1.0, "value must be one of [1]"},
      {"IsIn kinds", IsIn({std::int64_t{1}}), std::int64_t{1}, ""},
      {"Regex", Regex("^[0-9]{2}$"), "12", ""},
      {"Regex", Regex("^[0-9]{2}$"), "123", "value does not match the required pattern"},
      {"Regex somewhere", Regex("[0-9]"), "ab3cd", ""},
      {"Regex", Regex("x"), std::int64_t{1}, "value must be a string"},
      {"Each", Each(IsUUID),
       Json::array({"0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b", "0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6c",
                    "nope"}),
       "element at index 2: value is not a valid UUID"},
      {"Each", Each(IsUUID), "0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b",
       "value must be a slice or array"},
  });
}

TEST(FormatNumberTest, ShortestForm) {
  // The exponent form starts at 1e6 on the large side and below 0.0001 on the small side, with at
  // least two exponent digits. 1234567 must keep all seven digits; printf's %g at its default
  // precision would cut it to 1.23457e+06.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1"},
      {2.5, "2.5"},
      {0, "0"},
      {-3.25, "-3.25"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.1, "0.1"},
      {150.75, "150.75"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(FormatNumber(x), want) << want;
  // The same number form has to appear inside the check texts, both for a bound and for the reals
  // in an IsIn list.
  EXPECT_EQ(Outcome(Max(1e6), 2e6), "value must be less than or equal to 1e+06");
  EXPECT_EQ(Outcome(IsIn({1.5, std::int64_t{2}}), "x"), "value must be one of [1.5 2]");
}

// A client's text must not make matching run away or exhaust the stack: a pathological
// text is refused like a text that does not match.
TEST(ChecksTest, RegexOnHostileTextIsRefusedNotCrashed) {
  // Deep enough to overflow the stack of a recursive matcher; the answer may be either.
  std::string long_text = Outcome(Regex("^(a|aa)*$"), std::string(200000, 'a'));
  EXPECT_TRUE(long_text.empty() || long_text == "value does not match the required pattern");
  // The text has no b, so no match exists, yet the nested stars allow exponentially many ways to
  // split the 40 letters. A backtracking matcher without a limit would try them all and the test
  // would not finish in practice.
  EXPECT_EQ(Outcome(Regex("^(a*)*b$"), std::string(40, 'a')),
            "value does not match the required pattern");
}

TEST(ChecksDeathTest, RegexThatDoesNotCompileStopsTheProgram) {
  // EXPECT_DEATH runs the statement in a child process, so ending the program does not end the
  // test run, and it searches the child's stderr for the given text. Only the fixed beginning is
  // matched, since the rest is the pattern compiler's own wording.
  EXPECT_DEATH(Regex("(unclosed"), "Invalid regex pattern: ");
}

TEST(TransformsTest, Table) {
  struct Case {
    const char* name;
    Transformer transform;
    Json in;
    Json want;
  };
  // Trim also removes blanks outside ASCII: the no-break space, the em space and the ideographic
  // space. Title case lowers the rest of each word, so "MOHAMED" becomes "Mohamed", and starts a
  // new word after a hyphen as well as after a space. Values that are not texts come back
  // unchanged, alone or inside a list, as the 3 does.
  const std::vector<Case> cases = {
      {"Trim", Trim, "  Amina \t\n", "Amina"},
      {"Trim unicode blanks", Trim, "\u00a0\u2003Amina\u3000", "Amina"},
      {"Trim blanks only", Trim, "   ", ""},
      {"Trim number", Trim, std::int64_t{4}, std::int64_t{4}},
      {"ToLower", ToLower, "\u00c9LODIE", "\u00e9lodie"},
      {"ToUpper", ToUpper, "\u00e9lodie", "\u00c9LODIE"},
      {"ToTitleCase", ToTitleCase, "MOHAMED", "Mohamed"},
      {"ToTitleCase", ToTitleCase, "ali ben salah", "Ali Ben Salah"},
      {"ToTitleCase", ToTitleCase, "AMINA BENALI", "Amina Benali"},
      {"ToTitleCase hyphen", ToTitleCase, "ben-ali", "Ben-Ali"},
      {"ToTitleCase list", ToTitleCase, Json::array({"AMINA", "ali", std::int64_t{3}}),
       Json::array({"Amina", "Ali", std::int64_t{3}})},
      {"Trim list", Trim, Json::array({" a ", "b "}), Json::array({"a", "b"})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.transform(c.in), c.want) << c.name;
}

TEST(ValidateTest, RequiredAndOptionalKeys) {
  // Validators stand before Transformers only because designated initializers must follow the
  // order of the struct's fields; Validate still runs the transforms first.
  const Rules rules = {
      {.Key = "first_name",
       .Validators = {{IsNotEmpty, "First name is required"}, {MinLength(2), ""}},
       .Transformers = {Trim}},
      {.Key = "email",
       .IsOptional = true,
       .Validators = {{IsEmail, "Email is invalid"}},
       .Transformers = {Trim}},
      {.Key = "is_active", .Validators = {{IsNotEmpty, "Must be active"}}},
  };
  struct Case {
    const char* name;
    Json body;
    std::string want;
  };
  // A missing required key gets the built-in "<key> is required", while a key that is present but
  // refused gets the rule's message. Hence {"is_active", false} gives "Must be active", but
  // leaving the key out gives "is_active is required". In "first error wins" the body has three
  // faults, a short name, a bad email and no is_active, and only the first in table order is
  // reported.
  const std::vector<Case> cases = {
      {"missing key", {{"is_active", true}}, "first_name is required"},
      {"blanks trimmed then refused by the rule's message",
       {{"first_name", "   "}, {"is_active", true}},
       "First name is required"},
      {"check's own text when the rule has no message",
       {{"first_name", " a "}, {"is_active", true}},
       "value must be at least 2 characters long"},
      {"optional absent passes", {{"first_name", "Amina"}, {"is_active", true}}, ""},
      {"optional present is transformed and checked",
       {{"first_name", "Amina"}, {"email", " x "}, {"is_active", true}},
       "Email is invalid"},
      {"optional present passes after trim",
       {{"first_name", "Amina"}, {"email", " a@b.dz "}, {"is_active", true}},
       ""},
      {"false flag", {{"first_name", "Amina"}, {"is_active", false}}, "Must be active"},
      {"missing flag is required", {{"first_name", "Amina"}}, "is_active is required"},
      {"first error wins",
       {{"first_name", "a"}, {"email", "bad"}},
       "value must be at least 2 characters long"},
      {"unknown keys ignored", {{"first_name", "Amina"}, {"is_active", true}, {"other", 1}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(rules, c.body), c.want) << c.name;
}

// The names given to NV_FIELD become the keys of the body map, so they have to equal the Key texts
// of the rules in the test below.
struct PatientRequest {
  std::string first_name = {};
  std::optional<std::string> phone = {};
  std::int64_t age = 0;
  bool consent = false;
  NV_JSON_FIELDS(PatientRequest, NV_FIELD("first_name", first_name), NV_FIELD("phone", phone),
                 NV_FIELD("age", age), NV_FIELD("consent", consent))
};

// Through the body map of a decoded record: empty texts and zero numbers look absent, a
// flag is always present, and lengths count letters, not bytes.
TEST(ValidateTest, BodyMapOfARecord) {
  // Consent is checked with IsBool, not IsNotEmpty, because IsNotEmpty refuses false and a
  // declined consent must still pass here.
  const Rules rules = {
      {.Key = "first_name",
       .Validators = {{IsNotEmpty, "First name is required"},
                      {MinLength(2), "First name is too short"},
                      {MaxLength(5), "First name is too long"}},
       .Transformers = {Trim}},
      {.Key = "phone", .IsOptional = true, .Validators = {{IsNumeric, "Phone must be digits"}}},
      {.Key = "age", .IsOptional = true, .Validators = {{Min(1), ""}, {IsInt, ""}}},
      {.Key = "consent", .Validators = {{IsBool, ""}}},
  };
  struct Case {
    const char* name;
    PatientRequest request;
    std::string want;
  };
  // Capital letters tell the two refusals apart: "" never reaches the checks and gives "first_name
  // is required", while two blanks count as present, are trimmed to "" and then fail IsNotEmpty
  // with "First name is required". An age of -1 is present, unlike 0, so Min(1) runs and its own
  // text is used because the rule's message is empty.
  const std::vector<Case> cases = {
      {"empty text is absent", {.first_name = ""}, "first_name is required"},
      {"blanks are present, then trimmed", {.first_name = "  "}, "First name is required"},
      {"two Arabic letters", {.first_name = "\u0639\u0644"}, ""},
      {"five Arabic letters (ten bytes)", {.first_name = "\u0639\u0628\u062f\u0627\u0644"}, ""},
      {"six letters", {.first_name = "Amina\u00e9"}, "First name is too long"},
      {"optional phone absent", {.first_name = "Ali", .phone = std::nullopt}, ""},
      {"optional phone empty is absent", {.first_name = "Ali", .phone = ""}, ""},
      {"optional phone checked", {.first_name = "Ali", .phone = "05 50"}, "Phone must be digits"},
      {"zero age is absent", {.first_name = "Ali", .age = 0}, ""},
      {"negative age",
       {.first_name = "Ali", .age = -1},
       "value must be greater than or equal to 1"},
      {"false flag is present", {.first_name = "Ali", .consent = false}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(rules, jsonrec::BodyMap(c.request)), c.want) << c.name;
  }
}

TEST(ValidateTest, TransformedValuesAreWrittenBack) {
  // Both transforms are needed, in list order, before the check: " m " becomes "m", then "M", and
  // only that is in the allowed list.
  const Rules rules = {
      {.Key = "sex", .Validators = {{IsIn({"M", "F"}), ""}}, .Transformers = {Trim, ToUpper}}};
  Json body = {{"sex", " m "}};
  // ASSERT rather than EXPECT: if validation fails, the test stops here instead of comparing a
  // body whose state is then of no interest.
  ASSERT_TRUE(Validate(body, rules));
  EXPECT_EQ(body["sex"], "M");
}

TEST(ValidateTest, NestedRecords) {
  // The guardian rule has no checks of its own; its Nested table is applied to the keys of the
  // object found there. IsOptional covers only the absence of guardian as a whole: once it is
  // present, name and phone are both required.
  const Rules rules = {
      {.Key = "guardian",
       .IsOptional = true,
       .Nested = {{.Key = "name",
                   .Validators = {{IsNotEmpty, "Guardian name is required"}},
                   .Transformers = {Trim}},
                  {.Key = "phone", .Validators = {{IsNumeric, "Phone must be digits"}}}}},
      {.Key = "last", .Validators = {{IsNotEmpty, ""}}},
  };
  struct Case {
    const char* name;
    Json body;
    std::string want;
  };
  // An error from inside the object names just the inner key, "name is required", with no trace of
  // guardian. The body of "nested failure comes before a later rule" also lacks last, so its
  // expected text proves that the nested table is finished before the walk moves on to the next
  // rule.
  const std::vector<Case> cases = {
      {"not an object", {{"guardian", "Ali"}, {"last", "x"}}, "'guardian' must be an object"},
      {"nested key missing", {{"guardian", {{"phone", "1"}}}, {"last", "x"}}, "name is required"},
      {"nested check",
       {{"guardian", {{"name", " "}, {"phone", "1"}}}, {"last", "x"}},
       "Guardian name is required"},
      {"nested failure comes before a later rule",
       {{"guardian", {{"name", "Ali"}, {"phone", "1a"}}}},
       "Phone must be digits"},
      {"all good", {{"guardian", {{"name", "Ali"}, {"phone", "1"}}}, {"last", "x"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(rules, c.body), c.want) << c.name;
}

}  // namespace
}  // namespace norvessa::validator
