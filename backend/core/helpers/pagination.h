#pragma once

#include <cstdint>

#include "core/types/pagination.h"

namespace norvessa::helpers {

inline constexpr std::int64_t kDefaultRowLimit = 1000;
inline constexpr std::int64_t kMaxRowLimit = 5000;

// The paging block of one page. Callers bring page to at least 1 and per_page into their
// own range (at least 1) first; nothing is checked here.
types::Pagination NewPagination(std::int64_t page, std::int64_t per_page, std::int64_t total);

// The row limit of an unpaged list: 1000 when none (zero or negative) is asked for, at most
// 5000.
std::int64_t ResolveRowLimit(std::int64_t requested);

}  // namespace norvessa::helpers
