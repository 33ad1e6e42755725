#include "core/helpers/timestamps.h"

#include <gtest/gtest.h>

#include "core/base/testing/scoped_tz.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace norvessa::helpers {
namespace {

using std::chrono::minutes;


TimePoint At(std::string_view instant) {
  auto t = ParseISOTimestamp(instant);
  EXPECT_TRUE(t) << instant;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(t->time_since_epoch()));
}

TEST(ParseISOTimestamp, AcceptedForms) {
  struct Case {
    const char* in;
    const char* canonical;
  };
  const Case cases[] = {
      {"2025-01-31T08:05:09.120Z", "2025-01-31T08:05:09.120Z"},
      {"2025-01-31T08:05:09.123456789Z", "2025-01-31T08:05:09.123Z"},  // cut, not rounded
      {"2025-01-31T08:05:09.9999Z", "2025-01-31T08:05:09.999Z"},
      {"2025-01-31T08:05:09.5+01:00", "2025-01-31T07:05:09.500Z"},
      {"2025-01-31T08:05:09+01:00", "2025-01-31T07:05:09.000Z"},
      {"2025-01-31T23:30:00-02:30", "2025-02-01T02:00:00.000Z"},
      {"2025-01-31T08:05:09Z", "2025-01-31T08:05:09.000Z"},
      {"2025-01-31T08:05:09", "2025-01-31T08:05:09.000Z"},  // no zone: UTC
      {"2025-01-31T08:05", "2025-01-31T08:05:00.000Z"},
      {"2025-01-31", "2025-01-31T00:00:00.000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
      {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    auto t = NormalizeISOTimestamp(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().message;
    EXPECT_EQ(*t, c.canonical) << c.in;
  }
}

TEST(ParseISOTimestamp, RefusedTexts) {
  const char* cases[] = {
      "31/01/2025",
      "",
      "2025-1-31",
      "2025-02-30",
      "2023-02-29",
      "2025-13-01",
      "2025-01-31T24:00:00Z",
      "2025-01-31T08:60",
      "2025-01-31T08:05:60Z",
      "2025-01-31T08",
      "2025-01-31 08:05:09Z",
      "2025-01-31T08:05:09.Z",
      "2025-01-31T08:05:09.1234567891Z",  // ten fraction digits
      "2025-01-31T08:05:09.123",          // a fraction needs a zone
      "2025-01-31T08:05:09+0100",
      "2025-01-31T08:05:09+24:00",
      "2025-01-31T08:05:09z",
      "2025-01-31T08:05:09Z ",
      " 2025-01-31",
  };
  for (const char* in : cases) {
    auto t = ParseISOTimestamp(in);
    ASSERT_FALSE(t) << in;
    EXPECT_EQ(t.error().message, "invalid timestamp \"" + std::string(in) + "\"");
  }
  auto quoted = ParseISOTimestamp("say \"now\"\n");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().message, R"(invalid timestamp "say \"now\"\n")");
}

TEST(NormalizeISOTimestampPtr, AbsentEmptyAndBad) {
  EXPECT_EQ(*NormalizeISOTimestampPtr(std::nullopt), std::nullopt);
  EXPECT_EQ(*NormalizeISOTimestampPtr(std::string()), std::nullopt);
  EXPECT_EQ(*NormalizeISOTimestampPtr(std::string("2025-01-31T08:05:09.123456Z")),
            std::optional<std::string>("2025-01-31T08:05:09.123Z"));
  auto bad = NormalizeISOTimestampPtr(std::string("tomorrow"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid timestamp \"tomorrow\"");
}

TEST(FormatISOTimestamp, CutsToMilliseconds) {
  EXPECT_EQ(FormatISOTimestamp(At("2025-01-31T08:05:09.120Z") + std::chrono::microseconds(999)),
            "2025-01-31T08:05:09.120Z");
  EXPECT_EQ(FormatISOTimestamp(TimePoint{}), "1970-01-01T00:00:00.000Z");
}

TEST(LocalDays, RangesAcrossClockChanges) {
  norvessa::testing::ScopedTz tz("Europe/Paris");
  struct Case {
    const char* day;
    std::int64_t n;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"2025-01-15", 1, "2025-01-14T23:00:00.000Z", "2025-01-15T23:00:00.000Z"},
      {"2025-01-15", 0, "2025-01-14T23:00:00.000Z", "2025-01-15T23:00:00.000Z"},
      {"2025-01-15", -3, "2025-01-14T23:00:00.000Z", "2025-01-15T23:00:00.000Z"},
      // 23-hour day: clocks go forward on 30 March 2025.
      {"2025-03-30", 1, "2025-03-29T23:00:00.000Z", "2025-03-30T22:00:00.000Z"},
      // 25-hour day: clocks go back on 26 October 2025.
      {"2025-10-26", 1, "2025-10-25T22:00:00.000Z", "2025-10-26T23:00:00.000Z"},
      {"2025-03-29", 3, "2025-03-28T23:00:00.000Z", "2025-03-31T22:00:00.000Z"},
      {"2024-12-31", 1, "2024-12-30T23:00:00.000Z", "2024-12-31T23:00:00.000Z"},
      {"2024-02-28", 2, "2024-02-27T23:00:00.000Z", "2024-02-29T23:00:00.000Z"},
  };
  for (const auto& c : cases) {
    auto r = DaysRange(c.day, c.n);
    ASSERT_TRUE(r) << c.day;
    EXPECT_EQ(r->start, c.start) << c.day << " n=" << c.n;
    EXPECT_EQ(r->end, c.end) << c.day << " n=" << c.n;
  }
  auto day = DayRange("2025-03-30");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->end, "2025-03-30T22:00:00.000Z");

  auto bounds = RangeBounds("2025-01-01", "2025-01-31");
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->start, "2024-12-31T23:00:00.000Z");
  EXPECT_EQ(bounds->end, "2025-01-31T23:00:00.000Z");  // start of 1 February
}

TEST(LocalDays, BadDaysAreRefused) {
  norvessa::testing::ScopedTz tz("Europe/Paris");
  for (const char* day : {"2025-02-30", "31/01/2025", "2025-01-31T00:00", "", "2025-1-1"}) {
    auto r = DaysRange(day, 1);
    ASSERT_FALSE(r) << day;
    EXPECT_EQ(r.error().message, "invalid date \"" + std::string(day) + "\": expected YYYY-MM-DD");
  }
  // The first day is checked first.
  auto both = RangeBounds("first", "last");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "invalid date \"first\": expected YYYY-MM-DD");
  auto second = RangeBounds("2025-01-01", "last");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "invalid date \"last\": expected YYYY-MM-DD");
}

TEST(LocalDays, TodayAndLocalDateOf) {
  norvessa::testing::ScopedTz tz("Europe/Paris");
  FakeClock late_utc(At("2025-01-31T23:30:00.000Z"));
  EXPECT_EQ(TodayISODate(late_utc), "2025-02-01");
  struct Case {
    const char* instant;
    const char* day;
  };
  const Case cases[] = {
      {"2025-01-31T22:59:59.999Z", "2025-01-31"},
      {"2025-01-31T23:00:00.000Z", "2025-02-01"},
      {"2025-07-31T22:00:00Z", "2025-08-01"},  // summer time: UTC+2
      {"2025-07-31T23:30:00+01:00", "2025-08-01"},
  };
  for (const auto& c : cases) {
    auto d = LocalDateOf(c.instant);
    ASSERT_TRUE(d) << c.instant;
    EXPECT_EQ(*d, c.day) << c.instant;
  }
  auto bad = LocalDateOf("2025-01-31 23:00");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid timestamp \"2025-01-31 23:00\"");
}

TEST(ShiftISOMinutes, MovesBothWays) {
  EXPECT_EQ(*ShiftISOMinutes("2025-01-31T23:50:00.123Z", 15), "2025-02-01T00:05:00.123Z");
  EXPECT_EQ(*ShiftISOMinutes("2025-03-01T00:10:00Z", -20), "2025-02-28T23:50:00.000Z");
  EXPECT_EQ(*ShiftISOMinutes("2025-01-31", 0), "2025-01-31T00:00:00.000Z");
  auto bad = ShiftISOMinutes("soon", 5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid timestamp \"soon\"");
  EXPECT_FALSE(ShiftISOMinutes("2025-01-31", std::numeric_limits<std::int64_t>::max()));
}

TEST(IsTimestampInPast, MoreThanFifteenMinutesAgo) {
  FakeClock clock(At("2025-01-31T12:00:00.000Z"));
  struct Case {
    const char* instant;
    bool want;
  };
  const Case cases[] = {
      {"2025-01-31T11:50:00.000Z", false},                                      // 10 minutes ago
      {"2025-01-31T11:45:00.000Z", false},                                      // exactly 15
      {"2025-01-31T11:44:59.999Z", true},  {"2025-01-31T11:40:00.000Z", true},  // 20 minutes ago
      {"2025-01-31T13:00:00.000Z", false}, {"not a time", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTimestampInPast(c.instant, clock), c.want) << c.instant;
}

TEST(ResolveAge, StoredAgeBirthdaysAndLeapDays) {
  norvessa::testing::ScopedTz tz("Europe/Paris");
  struct Case {
    const char* name;
    const char* now;  // instant; the local day in Paris decides
    std::optional<std::int64_t> stored;
    std::optional<std::string> born;
    const char* want;
  };
  const Case cases[] = {
      {"stored age wins", "2025-06-15T10:00:00Z", 40, "2000-01-01", "40"},
      {"stored zero", "2025-06-15T10:00:00Z", 0, std::nullopt, "0"},
      {"nothing", "2025-06-15T10:00:00Z", std::nullopt, std::nullopt, ""},
      {"empty birth date", "2025-06-15T10:00:00Z", std::nullopt, "", ""},
      {"bad birth date", "2025-06-15T10:00:00Z", std::nullopt, "15/06/2000", ""},
      {"birthday today", "2025-06-15T10:00:00Z", std::nullopt, "2000-06-15", "25"},
      {"birthday tomorrow", "2025-06-15T10:00:00Z", std::nullopt, "2000-06-16", "24"},
      {"birthday next month", "2025-06-15T10:00:00Z", std::nullopt, "2000-07-01", "24"},
      {"born in the future", "2025-06-15T10:00:00Z", std::nullopt, "2026-01-01", "0"},
      // 22:30 UTC on 14 June is already 15 June in Paris.
      {"local day decides", "2025-06-14T22:30:00Z", std::nullopt, "2000-06-15", "25"},
      {"29 Feb, on 28 Feb of a common year", "2025-02-28T12:00:00Z", std::nullopt, "2000-02-29",
       "24"},
      {"29 Feb, on 1 Mar of a common year", "2025-03-01T12:00:00Z", std::nullopt, "2000-02-29",
       "25"},
      {"29 Feb, on 29 Feb", "2024-02-29T12:00:00Z", std::nullopt, "2000-02-29", "24"},
  };
  for (const auto& c : cases) {
    FakeClock clock(At(c.now));
    EXPECT_EQ(ResolveAge(c.stored, c.born, clock), c.want) << c.name;
  }
}

}  // namespace
}  // namespace norvessa::helpers
