#pragma once

// Request-body checking: a rule table (an ordered list of ValidationOption) checked against
// the body map of a decoded request. Rules run in table order and the first failure ends
// the walk, so the order of a table decides which message a body with several faults gets.
// Transforms run before the checks and are written back into the map; texts are measured
// and case-mapped by Unicode code point.
//
// Values are those of a body map: texts, signed integers, reals, flags, lists and maps.
// A JSON null stands for "absent". Unsigned integers are not numbers here: body maps carry
// signed integers only.
//
// Tables are built once at start-up and only read afterwards, so any number of requests may
// run Validate over one table at the same time.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::validator {

// A check: no error, or an error whose text explains the failure.
using ValidatorFunc = std::function<Status(const Json& value)>;
// A transform: returns the value it was given when it does not apply.
using Transformer = std::function<Json(const Json& value)>;

struct Validator {
  ValidatorFunc Func;
  // Reported instead of the check's own text when the check fails; empty: the check's text.
  std::string Message = {};
};

struct ValidationOption {
  std::string Key = {};
  bool IsOptional = false;
  std::vector<Validator> Validators = {};
  std::vector<Transformer> Transformers = {};
  // Rules for the keys of an object value; empty for a plain value.
  std::vector<ValidationOption> Nested = {};
};

using Rules = std::vector<ValidationOption>;

// The two shapes every rule table is written in: a key, its transformers, then its checks.
ValidationOption Optional(std::string key, std::vector<Transformer> transforms,
                          std::vector<Validator> checks);
ValidationOption Required(std::string key, std::vector<Transformer> transforms,
                          std::vector<Validator> checks);

// No error when every rule passes, else the error (kind kInvalidInput) of the first failure.
// Then every text of the body, named by a rule or not, is held to its default bound and
// refused with a control character (text_bounds.h); keys no rule names are otherwise
// ignored.
Status Validate(Json& body, const Rules& rules);

// ---- built-in checks ----
Status IsNotEmpty(const Json& value);
Status IsNumeric(const Json& value);
Status IsEmail(const Json& value);
Status IsNumber(const Json& value);
Status IsInt(const Json& value);
Status IsFloat(const Json& value);
Status IsBool(const Json& value);
Status IsURL(const Json& value);
Status IsUUID(const Json& value);
Status IsDate(const Json& value);

// ---- check builders ----
ValidatorFunc MinLength(std::int64_t n);
// A key with this check keeps its own bound in place of the default text bound.
ValidatorFunc MaxLength(std::int64_t n);
ValidatorFunc Min(double x);
ValidatorFunc Max(double x);
ValidatorFunc IsIn(std::vector<Json> allowed);
// The pattern is compiled here; one that does not compile is a fault of the program and
// ends it with "Invalid regex pattern: <compiler's text>".
ValidatorFunc Regex(std::string_view pattern);
ValidatorFunc Each(ValidatorFunc inner);

namespace detail {
// What MaxLength builds, so the default text bounds can tell a key bounded by its rule.
struct MaxLengthCheck {
  std::int64_t n;
  Status operator()(const Json& value) const;
};
}  // namespace detail

// ---- transforms (a list is transformed element by element) ----
Json Trim(const Json& value);
Json ToLower(const Json& value);
Json ToUpper(const Json& value);
Json ToTitleCase(const Json& value);

// The value as the check texts print it: texts bare, lists as "[a b]", numbers shortest.
std::string FormatValue(const Json& value);
// A real number in its shortest form: 1 for 1.0, 2.5, 1e+06, 1e-05.
std::string FormatNumber(double x);
// The name of the value's kind in "got %T".
std::string_view KindName(const Json& value);

}  // namespace norvessa::validator
