/*
 * Joins names for display and compares them for likeness; folding is handed to the text library.
 * SimilarNames does not fold, so its callers pass names already folded.
 */
#include "core/helpers/names.h"

#include "core/text/fold.h"
#include "core/text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace norvessa::helpers {
namespace {

using text::CodePoints;

}  // namespace

std::string FirstThenLastName(std::string_view first_name,
                              const std::optional<std::string>& last_name) {
  std::string joined(first_name);
  joined += ' ';
  joined += last_name.value_or("");
  const auto begin = joined.find_first_not_of(' ');
  // With nothing but spaces there is no start position, and substr would throw on npos.
  if (begin == std::string::npos) return {};
  const auto end = joined.find_last_not_of(' ');
  return joined.substr(begin, end - begin + 1);
}

std::string FoldName(std::string_view name) { return text::FoldName(name); }

bool SimilarNames(std::string_view a, std::string_view b) {
  // Comes before the equality test, so that two empty names do not count as alike.
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const CodePoints ra = text::DecodeUtf8(a);
  const CodePoints rb = text::DecodeUtf8(b);
  // Two rows replace the full distance table: prev[j] is the distance from the characters of a
  // handled so far to the first j of b.
  std::vector<size_t> prev(rb.size() + 1);
  std::vector<size_t> cur(rb.size() + 1);
  for (size_t j = 0; j <= rb.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= ra.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= rb.size(); ++j) {
      const size_t cost = ra[i - 1] == rb[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The last swap left the finished row in prev. AMINE and AMINA give 1 - 1/5 = 0.8, which just
  // passes.
  const double distance = static_cast<double>(prev[rb.size()]);
  const double longer = static_cast<double>(std::max(ra.size(), rb.size()));
  return 1.0 - distance / longer >= 0.8;
}

}  // namespace norvessa::helpers
