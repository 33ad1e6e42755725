// The report service's own arithmetic as tables: the range defaults, the previous period,
// the bucket size of the activity series and the filing of days under Mondays and months.
// The figures themselves are checked through the routes, over a real database.

#include "routes/reports/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::routes::reports {
namespace {

// Today is fixed at 2026-03-17, so the rows do not depend on when the test runs. The second row
// shows that a missing first day follows the given last day and not today: with a `to` of
// 2026-02-10 the range starts on 2026-02-01.
TEST(ReportRange, DefaultsToTheMonthOfTheLastDay) {
  struct Case {
    ReportRangeRequest given;
    std::string from;
    std::string to;
  };
  const std::vector<Case> cases = {
      {{"", ""}, "2026-03-01", "2026-03-17"},
      {{"", "2026-02-10"}, "2026-02-01", "2026-02-10"},
      {{"2026-03-05", ""}, "2026-03-05", "2026-03-17"},
      {{"2025-12-31", "2026-01-02"}, "2025-12-31", "2026-01-02"},
      // A last day that does not read is also the first, and is refused later.
      {{"", "2026-3-5"}, "2026-3-5", "2026-3-5"},
  };
  for (const auto& c : cases) {
    auto range = defaultRange(c.given, "2026-03-17");
    EXPECT_EQ(range.from, c.from) << c.given.from << ".." << c.given.to;
    EXPECT_EQ(range.to, c.to) << c.given.from << ".." << c.given.to;
  }
}

// A good day must also come back unchanged through dayText, which checks both directions at once.
TEST(ReportRange, ADayReadsOnlyInItsFullForm) {
  for (const std::string good : {"2026-03-05", "2024-02-29", "0001-01-01"}) {
    auto day = readDay(good);
    ASSERT_TRUE(day) << good;
    EXPECT_EQ(dayText(*day), good);
  }
  // 2026 is not a leap year, so its 29 February is refused while that of 2024 reads above. The
  // timestamp shows that text after a valid day is refused and not ignored.
  for (const std::string bad : {"2026-3-5", "2026-02-29", "2026-13-01", "", "2026-03-05T10:00"}) {
    auto day = readDay(bad);
    ASSERT_FALSE(day) << bad;
    EXPECT_NE(day.error().message.find("expected YYYY-MM-DD"), std::string::npos)
        << day.error().message;
  }
}

TEST(ReportRange, ThePreviousPeriodHasAsManyDaysAndEndsTheDayBefore) {
  struct Case {
    std::string from, to, previous_from, previous_to;
  };
  // In the first row March has 31 days, so the period before it takes the 28 days of February and
  // the last 3 of January, from 2026-01-29. The fourth row crosses a leap day.
  const std::vector<Case> cases = {
      {"2026-03-01", "2026-03-31", "2026-01-29", "2026-02-28"},
      {"2026-03-17", "2026-03-17", "2026-03-16", "2026-03-16"},
      {"2026-03-01", "2026-03-17", "2026-02-12", "2026-02-28"},
      {"2024-03-01", "2024-03-02", "2024-02-28", "2024-02-29"},
      {"2026-01-01", "2026-12-31", "2025-01-01", "2025-12-31"},
  };
  for (const auto& c : cases) {
    // The days are dereferenced unchecked, so each row must hold days that readDay accepts.
    const Period p = previousPeriod(*readDay(c.from), *readDay(c.to));
    EXPECT_EQ(dayText(p.from), c.previous_from) << c.from << ".." << c.to;
    EXPECT_EQ(dayText(p.to), c.previous_to) << c.from << ".." << c.to;
  }
}

TEST(RevenueActivity, TheBucketFollowsTheNumberOfDays) {
  struct Case {
    std::int64_t days;
    std::string interval;
  };
  // The rows sit on both sides of each limit, 45 and 46, then 180 and 181, so a shift of one day
  // in either limit fails.
  for (const Case& c : std::vector<Case>{{1, "Daily"},
                                         {45, "Daily"},
                                         {46, "Weekly"},
                                         {180, "Weekly"},
                                         {181, "Monthly"},
                                         {366, "Monthly"}}) {
    EXPECT_EQ(activityInterval(c.days), c.interval) << c.days;
  }
}

TEST(RevenueActivity, DaysAreFiledUnderTheirMondayOrTheirMonthAndAddedInCentimes) {
  const std::vector<RevenueActivityPoint> daily = {
      {"2026-03-04", 0.1, 10},  // Wednesday
      {"2026-03-08", 0.2, 5},   // Sunday: the same week
      {"2026-03-09", 7, 0},     // Monday: the next one
      {"not a day", 1000, 1000}, {"2026-03-31", 1, 1}, {"2026-04-01", 2, 2},
  };
  struct Case {
    std::string interval;
    std::vector<RevenueActivityPoint> expected;
  };
  // The daily rows keep even the day that does not read; the other two drop it. The week of Monday
  // 2026-03-30 spans two months, so it adds 1 and 2 into 3, while the monthly rows keep them
  // apart.
  const std::vector<Case> cases = {
      {"Daily", daily},
      {"Weekly", {{"2026-03-02", 0.3, 15}, {"2026-03-09", 7, 0}, {"2026-03-30", 3, 3}}},
      {"Monthly", {{"2026-03-01", 8.3, 16}, {"2026-04-01", 2, 2}}},
  };
  for (const auto& c : cases) {
    auto got = aggregateRevenueActivity(daily, c.interval);
    // The sizes must match before the loop, which indexes both lists by the same position.
    ASSERT_EQ(got.size(), c.expected.size()) << c.interval;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].day, c.expected[i].day) << c.interval << " " << i;
      // Exact equality is intended: 0.1 + 0.2 added as doubles is not 0.3, but 10 + 20 centimes
      // divided by 100 is.
      EXPECT_EQ(got[i].billed, c.expected[i].billed) << c.interval << " " << got[i].day;
      EXPECT_EQ(got[i].collected, c.expected[i].collected) << c.interval << " " << got[i].day;
    }
  }
}

}  // namespace
}  // namespace norvessa::routes::reports
