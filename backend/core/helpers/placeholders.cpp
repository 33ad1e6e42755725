/*
 * Scans a text once for bracketed tokens and reports those that resemble placeholders but are not
 * known keys. Each is listed once, in order of first appearance, as a copy that outlives the body.
 */
#include "core/helpers/placeholders.h"

#include <algorithm>
#include <set>

namespace norvessa::helpers {
namespace {

using KeySet = std::set<std::string, std::less<>>;

// Built on the first call and shared by later ones; the language makes that first build
// thread-safe.
const KeySet& KnownKeys() {
  static const KeySet kKeys = [] {
    KeySet keys;
    for (std::string_view key : kDocumentPlaceholderKeys) keys.emplace(key);
    return keys;
  }();
  return kKeys;
}

// ASCII only, so an accented letter ends the token and "[é]" is passed over.
bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool looksLikePlaceholder(std::string_view token, const KeySet& known) {
  std::string upper(token);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; });
  // Exact keys were skipped by the caller, so a match here means a known key in the wrong case.
  if (known.contains(upper)) return true;
  std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('_') != std::string_view::npos) return true;
  if (std::none_of(inner.begin(), inner.end(), IsLower)) return true;
  // Ordinary bracketed words pass unreported: "[Word]" has one capital, while "[TwoWords]" has two
  // and is reported.
  return std::count_if(inner.begin(), inner.end(), IsUpper) > 1;
}

}  // namespace

std::vector<std::string> FindUnrecognizedPlaceholders(std::string_view body) {
  const KeySet& known = KnownKeys();
  std::vector<std::string> out;
  KeySet reported;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '[') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < body.size() && IsTokenChar(body[j])) ++j;
    // Covers empty brackets, a bracket left open at the end, and a character that cannot be in a
    // token.
    if (j == i + 1 || j >= body.size() || body[j] != ']') {
      // Not a token; a "[" found inside may still open one ("[[DATE]]").
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    std::string_view token = body.substr(i, j - i + 1);
    i = j + 1;
    if (known.contains(token) || reported.contains(token)) continue;
    if (!looksLikePlaceholder(token, known)) continue;
    reported.emplace(token);
    out.emplace_back(token);
  }
  return out;
}

}  // namespace norvessa::helpers
