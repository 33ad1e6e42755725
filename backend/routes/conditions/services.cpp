#include "routes/conditions/services.h"

#include <algorithm>
#include <utility>

#include "core/base/log.h"
#include "core/helpers/names.h"
#include "core/helpers/pagination.h"

namespace norvessa::routes::conditions {
namespace {

// What the name folding leaves that this search reads otherwise. The lower-case forms are
// there for a text that is not valid UTF-8, which the folding upper-cases without its
// normalisation step.
struct Respelling {
  std::string_view from;
  std::string_view to;
};
constexpr Respelling kRespellings[] = {
    {"\u0152", "OE"},  // Œ
    {"\u0153", "OE"},  // œ
    {"\u00C6", "AE"},  // Æ
    {"\u00E6", "AE"},  // æ
    {"\u2019", "'"},   // ’
};

void Respell(std::string& text) {
  for (const auto& r : kRespellings) {
    for (std::size_t at = text.find(r.from); at != std::string::npos;
         at = text.find(r.from, at + r.to.size())) {
      text.replace(at, r.from.size(), r.to);
    }
  }
}

}  // namespace

std::string FoldConditionText(std::string_view text) {
  std::string folded = helpers::FoldName(text);
  Respell(folded);
  return folded;
}

ConditionService::ConditionService(std::vector<seed::ConditionEntry> entries)
    : entries_(std::move(entries)) {
  folded_labels_.reserve(entries_.size());
  for (const auto& entry : entries_) folded_labels_.push_back(FoldConditionText(entry.label));
}

APIResponse<SearchConditionsResponse> ConditionService::Search(std::string_view search,
                                                               std::int64_t page,
                                                               std::int64_t per_page) const {
  if (page < 1) page = 1;
  if (per_page < 1) per_page = kDefaultPerPage;
  if (per_page > kMaxPerPage) per_page = kMaxPerPage;

  // Positions into the catalogue, the prefix matches ahead of the others. A blank search
  // takes the catalogue as it is.
  const std::string needle = FoldConditionText(search);
  std::vector<std::size_t> prefix;
  std::vector<std::size_t> contained;
  if (!needle.empty()) {
    for (std::size_t i = 0; i < folded_labels_.size(); ++i) {
      const std::size_t at = folded_labels_[i].find(needle);
      if (at == 0) {
        prefix.push_back(i);
      } else if (at != std::string::npos) {
        contained.push_back(i);
      }
    }
  }
  const std::int64_t total = static_cast<std::int64_t>(
      needle.empty() ? entries_.size() : prefix.size() + contained.size());
  auto at_rank = [&](std::int64_t rank) -> const seed::ConditionEntry& {
    const auto r = static_cast<std::size_t>(rank);
    if (needle.empty()) return entries_[r];
    return entries_[r < prefix.size() ? prefix[r] : contained[r - prefix.size()]];
  };

  SearchConditionsResponse out;
  out.pagination = helpers::NewPagination(page, per_page, total);
  if (total > 0) {
    // The offset is held at the int64 limit for a page too far out, so it starts past the
    // last result; start + per_page cannot overflow once start is cut to the total.
    const std::int64_t start = std::min(helpers::PageOffset(page, per_page), total);
    const std::int64_t end = std::min(start + per_page, total);
    std::vector<seed::ConditionEntry> entries;
    entries.reserve(static_cast<std::size_t>(end - start));
    for (std::int64_t rank = start; rank < end; ++rank) entries.push_back(at_rank(rank));
    out.entries = std::move(entries);
  }
  return APIResponse<SearchConditionsResponse>(true, "", std::move(out), "");
}

ConditionService NewConditionService(Result<std::vector<seed::ConditionEntry>> loaded) {
  if (!loaded) {
    LOG("conditions: failed to load the condition catalogue: {}", loaded.error().message);
    return ConditionService({});
  }
  return ConditionService(std::move(*loaded));
}

}  // namespace norvessa::routes::conditions
