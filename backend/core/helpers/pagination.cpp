#include "core/helpers/pagination.h"

namespace norvessa::helpers {

types::Pagination NewPagination(std::int64_t page, std::int64_t per_page, std::int64_t total) {
  types::Pagination p;
  p.page = page;
  p.per_page = per_page;
  p.total = total;
  p.total_pages = total / per_page + (total % per_page != 0 ? 1 : 0);
  p.has_more = page * per_page < total;
  return p;
}

std::int64_t ResolveRowLimit(std::int64_t requested) {
  if (requested <= 0) return kDefaultRowLimit;
  if (requested > kMaxRowLimit) return kMaxRowLimit;
  return requested;
}

}  // namespace norvessa::helpers
