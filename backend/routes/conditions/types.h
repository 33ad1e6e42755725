#pragma once

// Records of the condition search.

#include <optional>
#include <vector>

#include "core/base/json_record.h"
#include "core/database/seed/seed.h"
#include "core/types/pagination.h"
#include "core/types/response.h"

namespace norvessa::routes::conditions {

// One page of matches. `entries` is null when nothing matched at all and an empty list
// for a page past the last one, which the interface tells apart.
struct SearchConditionsResponse {
  std::optional<std::vector<seed::ConditionEntry>> entries;
  types::Pagination pagination;
  NV_JSON_FIELDS(SearchConditionsResponse, NV_FIELD("entries", entries),
                 NV_FIELD("pagination", pagination))
};

template <class T>
using APIResponse = types::APIResponse<T>;

}  // namespace norvessa::routes::conditions
