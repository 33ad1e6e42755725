#pragma once

// The bounds every text of a request body has, whether or not its domain's rule table
// names the key: one table, so the domains do not each pick their own. A rule that gives
// its key a MaxLength of its own (a bound its record's definition sets) replaces the
// default length for that key; the character check applies to every text.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::validator {

struct ValidationOption;

struct TextBound {
  std::int64_t max_chars = 0;
  // Tabs and line ends are allowed; every other control character is refused either way.
  bool multi_line = false;
};

// Names, titles and labels (a key whose last word is name, title or label): one line.
inline constexpr TextBound kNameText{200, false};
// Addresses (a key whose last word is address).
inline constexpr TextBound kAddressText{1'000, true};
// Notes, bodies and every other text.
inline constexpr TextBound kBodyText{100'000, true};

// The bound of a body key by its last word, in camel or snake case: "fullName",
// "first_name", "title", "addressLine"... ("addressLine" ends in "Line": a body text).
TextBound DefaultTextBound(std::string_view key);

// Every text of `body`, in nested maps and lists too (a list's texts go by the list's
// key), against its key's bound: "<key> must be at most N characters" and "<key> must not
// contain control characters". `rules` are the table the body was checked with.
Status CheckTexts(const Json& body, const std::vector<ValidationOption>& rules);

}  // namespace norvessa::validator
