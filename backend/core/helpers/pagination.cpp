/*
 * Does the paging arithmetic on int64 values, holding results at the type's limits where a product
 * or difference would overflow.
 */
#include "core/helpers/pagination.h"

#include <limits>

namespace norvessa::helpers {
namespace {

// a × b, or the int64 limit of the product's sign when it does not fit.
std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  // Reached only on overflow, where neither factor can be zero, so the signs alone decide the
  // limit.
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

types::Pagination NewPagination(std::int64_t page, std::int64_t per_page, std::int64_t total) {
  types::Pagination p;
  p.page = page;
  p.per_page = per_page;
  p.total = total;
  // Rounds up without adding to total first, which could overflow: 41 rows at 20 a page give 2 + 1
  // = 3. A per_page of zero would divide by zero.
  p.total_pages = total / per_page + (total % per_page != 0 ? 1 : 0);
  p.has_more = SaturatingMul(page, per_page) < total;
  return p;
}

std::int64_t PageOffset(std::int64_t page, std::int64_t per_page) {
  std::int64_t before = 0;
  if (__builtin_sub_overflow(page, 1, &before)) return std::numeric_limits<std::int64_t>::min();
  return SaturatingMul(before, per_page);
}

std::int64_t ResolveRowLimit(std::int64_t requested) {
  if (requested <= 0) return kDefaultRowLimit;
  if (requested > kMaxRowLimit) return kMaxRowLimit;
  return requested;
}

}  // namespace norvessa::helpers
