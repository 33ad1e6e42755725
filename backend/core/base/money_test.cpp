#include "core/base/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvessa {
namespace {

TEST(MoneyTest, ToCentimesRoundsOnceHalfAwayFromZero) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double amount;
    std::int64_t want;
  } cases[] = {
      {0.0, 0},
      {400.0, 40000},
      {0.1 + 0.2, 30},  // 30.000000000000004 before rounding
      {999.999, 100000},
      {999.994, 99999},
      {0.005, 1},
      {-0.005, -1},
      {-50.0, -5000},
      {1e300, kMax},
      {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ToCentimes(c.amount), c.want) << c.amount;
}

TEST(MoneyTest, FormatCentimesWritesTwoDecimalsFromTheInteger) {
  struct Case {
    std::int64_t centimes;
    const char* want;
  } cases[] = {
      {40000, "400.00"},   {0, "0.00"},
      {5, "0.05"},         {-5, "-0.05"},
      {-40001, "-400.01"}, {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCentimes(c.centimes), c.want) << c.centimes;
}

TEST(MoneyTest, SumsAndDifferencesSaturate) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(AddCentimes(10, 20), 30);
  EXPECT_EQ(AddCentimes(kMax, 1), kMax);
  EXPECT_EQ(AddCentimes(kMin, -1), kMin);
  EXPECT_EQ(SubCentimes(10, 30), -20);
  EXPECT_EQ(SubCentimes(kMin, 1), kMin);
  EXPECT_EQ(SubCentimes(0, kMin), kMax);
}

TEST(MoneyTest, FromCentimesGivesBackTheAmountThatRoundsToIt) {
  for (std::int64_t c : {0LL, 1LL, 30LL, 3333LL, 6667LL, -5000LL, 123456789LL}) {
    EXPECT_EQ(ToCentimes(FromCentimes(c)), c);
  }
}

}  // namespace
}  // namespace norvessa
