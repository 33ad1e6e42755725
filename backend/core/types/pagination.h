#pragma once

#include <cstdint>

#include "core/base/json_record.h"

namespace norvessa::types {

// The paging block that list payloads carry beside their list.
struct Pagination {
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  std::int64_t total = 0;
  std::int64_t total_pages = 0;
  bool has_more = false;
  NV_JSON_FIELDS(Pagination, NV_FIELD("page", page), NV_FIELD("perPage", per_page),
                 NV_FIELD("total", total), NV_FIELD("totalPages", total_pages),
                 NV_FIELD("hasMore", has_more))
};

}  // namespace norvessa::types
