/*
 * Checks the paging block, page offsets and row limits with ordinary values and at the edge of
 * int64, then the conversions between nullable and plain values. The limit cases are derived from
 * the int64 maximum itself, so the expected results can be worked out exactly.
 */
#include "core/helpers/pagination.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/helpers/nullable.h"

namespace norvessa::helpers {
namespace {

TEST(NewPagination, PagesAndHasMore) {
  struct Case {
    std::int64_t page, per_page, total, want_pages;
    bool want_more;
  };
  // Totals sit on and just past a page boundary: 40 rows at 20 a page end with page 2, while 41
  // need a third page. Page 5 of 3 rows lies past the end, and the page number is still returned
  // as given.
  const Case cases[] = {
      {1, 20, 0, 0, false}, {1, 20, 20, 1, false}, {1, 20, 21, 2, true}, {2, 20, 40, 2, false},
      {2, 20, 41, 3, true}, {3, 20, 41, 3, false}, {1, 1, 1, 1, false},  {5, 10, 3, 1, false},
  };
  for (const auto& c : cases) {
    auto p = NewPagination(c.page, c.per_page, c.total);
    SCOPED_TRACE(::testing::Message() << c.page << "/" << c.per_page << "/" << c.total);
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.per_page, c.per_page);
    EXPECT_EQ(p.total, c.total);
    EXPECT_EQ(p.total_pages, c.want_pages);
    EXPECT_EQ(p.has_more, c.want_more);
  }
}

// A page number from the query can be anything up to the int64 limit: the product must
// neither wrap round into a small or negative number nor trip the sanitizer.
TEST(NewPagination, PageBeyondReachHasNoMore) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t page, per_page, total;
  };
  // Each product overflows and is held at the maximum. Where total is the maximum too, has_more is
  // false because the comparison is strict.
  const Case cases[] = {
      {std::int64_t{1} << 62, 20, 41},
      {kMax, 50, kMax},
      {kMax, kMax, 1},
      {(kMax / 20) + 1, 20, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page << "/" << c.per_page << "/" << c.total);
    auto p = NewPagination(c.page, c.per_page, c.total);
    EXPECT_FALSE(p.has_more);
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.total_pages, c.total / c.per_page + (c.total % c.per_page != 0 ? 1 : 0));
  }
  // Just below the limit the product still counts exactly.
  EXPECT_TRUE(NewPagination(kMax / 20, 20, kMax).has_more);
}

TEST(PageOffset, StartOfPageAndSaturation) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t page, per_page, want;
  };
  // The maximum leaves remainder 7 when divided by 20. Page kMax / 20 + 1 therefore starts at kMax
  // - 7, which still fits, and the page after it is the first to be held at the limit.
  const Case cases[] = {
      {1, 20, 0},
      {2, 20, 20},
      {3, 50, 100},
      {std::int64_t{1} << 62, 20, kMax},
      {kMax, 50, kMax},
      {kMax, 1, kMax - 1},
      {(kMax / 20) + 1, 20, kMax - (kMax % 20)},
      {(kMax / 20) + 2, 20, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PageOffset(c.page, c.per_page), c.want) << c.page << "/" << c.per_page;
  }
}

TEST(ResolveRowLimit, DefaultsAndCap) {
  // Zero and a negative request both get the default, and 5000 and 5001 stand on either side of
  // the cap.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 1000}, {-5, 1000},   {1, 1},
                                                         {7, 7},    {5000, 5000}, {5001, 5000}};
  for (auto [requested, want] : cases) EXPECT_EQ(ResolveRowLimit(requested), want) << requested;
}

// Absent and empty must stay apart through the conversions; PtrToString is the exception, as it
// turns absence into empty text.
TEST(NullableValues, EmptyTextIsAValueAbsenceIsNot) {
  EXPECT_EQ(ToNullString(std::string()), std::optional<std::string>(""));
  EXPECT_EQ(ToNullString(std::nullopt), std::nullopt);
  EXPECT_EQ(NullStringToPtr(std::string()), std::optional<std::string>(""));
  EXPECT_EQ(PtrToString(std::nullopt), "");
  EXPECT_EQ(PtrToString(std::string("a")), "a");
  EXPECT_EQ(NullInt64ToIntPtr(std::int64_t{1} << 40), MachineInt{1} << 40);  // not narrowed
  EXPECT_EQ(IntPtrToInt64Ptr(std::nullopt), std::nullopt);
  EXPECT_EQ(BoolToInt64(true), 1);
  EXPECT_EQ(BoolToInt64(false), 0);
}

// Here a present value equal to its type's zero counts as missing, so a given 0 yields 20 while 5
// is kept. A caller that needs to tell a given zero from absence cannot use ValueOr.
TEST(NullableValues, ValueOrFallsBackOnAbsentAndEmpty) {
  EXPECT_EQ(ValueOr(std::optional<std::string>(), "fallback"), "fallback");
  EXPECT_EQ(ValueOr(std::optional<std::string>(""), "fallback"), "fallback");
  EXPECT_EQ(ValueOr(std::optional<std::string>("x"), "fallback"), "x");
  EXPECT_EQ(ValueOr(std::optional<std::int64_t>(0), 20), 20);
  EXPECT_EQ(ValueOr(std::optional<std::int64_t>(5), 20), 5);
}

}  // namespace
}  // namespace norvessa::helpers
