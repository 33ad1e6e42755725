#pragma once

// The condition search over the ICD-10 catalogue held in memory. Nothing is stored; the
// catalogue is read-only once the service is built, so any number of searches may run at
// the same time without a lock.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/seed/seed.h"
#include "routes/conditions/types.h"

namespace norvessa::routes::conditions {

inline constexpr std::int64_t kDefaultPerPage = 20;
inline constexpr std::int64_t kMaxPerPage = 50;

// The form in which a label and a search text are compared: the name folding of the
// helpers, then the ligatures Œ and Æ written out as OE and AE and the typographic
// apostrophe ’ read as '. The catalogue writes "Oedème" and "l'oreille" while French
// keyboards and phones type "œdème" and "l’oreille"; both must meet.
std::string FoldConditionText(std::string_view text);

class ConditionService {
 public:
  // Keeps the entries in the order given (the catalogue's code order) and folds each
  // label once, here, rather than on every search.
  explicit ConditionService(std::vector<seed::ConditionEntry> entries);

  // The labels beginning with the folded search text, then those containing it further
  // in, each in catalogue order; a blank search gives the whole catalogue. Codes and
  // categories are not searched. Always a success.
  APIResponse<SearchConditionsResponse> Search(std::string_view search, std::int64_t page,
                                               std::int64_t per_page) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<seed::ConditionEntry> entries_;
  std::vector<std::string> folded_labels_;
};

// The service over what the catalogue loader answered. A failed load is logged once
// ("conditions: failed to load the condition catalogue: ..."), and the service then
// holds no entry, so every search answers success with nothing found.
ConditionService NewConditionService(Result<std::vector<seed::ConditionEntry>> loaded);

}  // namespace norvessa::routes::conditions
