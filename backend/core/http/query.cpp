/*
 * Looks up one parameter in a raw query string and returns it as text or as a number. QueryIntOr
 * builds on QueryValueOr, and that on QueryValue, which splits at "&" and "=" first and decodes
 * the pieces afterwards. An encoded "%26" or "%3D" therefore stays inside its name or value
 * instead of splitting it.
 */
#include "core/http/query.h"

#include <charconv>

namespace norvessa::http {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Without a further "&" the rest becomes empty and the loop ends; npos + 1 would wrap to 0 and
    // yield the same pair forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (PercentDecode(name) == key) return PercentDecode(value);
  }
  return std::nullopt;
}

std::string QueryValueOr(std::string_view query, std::string_view key, std::string_view fallback) {
  auto v = QueryValue(query, key);
  return v ? *v : std::string(fallback);
}

std::int64_t QueryIntOr(std::string_view query, std::string_view key, std::string_view fallback) {
  std::string text = QueryValueOr(query, key, fallback);
  std::string_view digits = text;
  // std::from_chars takes a minus but no plus. "%2B3" arrives here as "+3" and gives 3, while a
  // raw "+3" was decoded to " 3" and gives 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Comparing `end` refuses trailing text: for "3x" the parse succeeds with 3 but stops at the x.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

}  // namespace norvessa::http
