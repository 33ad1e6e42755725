#pragma once

// Values of a request's query string ("search=ben&page=2").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvessa::http {

// Percent-decoding of a query name or value ("+" read as a space) or, without
// `plus_is_space`, of a path segment; a malformed escape is kept as sent.
std::string PercentDecode(std::string_view text, bool plus_is_space = true);

// The first value of `key` in the raw query (the part after "?"), percent-decoded with "+"
// read as a space; absent when the key is not there. A malformed escape is kept as sent.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key);

// The value of `key`, or `fallback` when the key is missing.
std::string QueryValueOr(std::string_view query, std::string_view key, std::string_view fallback);

// The value of `key` (or `fallback` when the key is missing) read as a base-10 integer with
// an optional "+"; anything else, out of range included, is 0, which a list's bounds then
// correct.
std::int64_t QueryIntOr(std::string_view query, std::string_view key, std::string_view fallback);

}  // namespace norvessa::http
