#pragma once

#include <cstdint>

#include "core/types/pagination.h"

namespace norvessa::helpers {

inline constexpr std::int64_t kDefaultRowLimit = 1000;
inline constexpr std::int64_t kMaxRowLimit = 5000;

// The paging block of one page. Callers bring page to at least 1 and per_page into their
// own range (at least 1) first; nothing is checked here. page × per_page saturates, so a
// page too far out to count to has no more after it instead of wrapping round.
types::Pagination NewPagination(std::int64_t page, std::int64_t per_page, std::int64_t total);

// Where a page starts among the rows: (page - 1) × per_page, held at the int64 limit when
// the product does not fit, so a page beyond reach starts past every row and is empty.
std::int64_t PageOffset(std::int64_t page, std::int64_t per_page);

// The row limit of an unpaged list: 1000 when none (zero or negative) is asked for, at most
// 5000.
std::int64_t ResolveRowLimit(std::int64_t requested);

}  // namespace norvessa::helpers
