/*
 * Pins down the exact layout of record numbers, the shape of generated UUIDs, and the local year
 * with its UTC bounds on both sides of a new year.
 */
#include "core/helpers/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/base/testing/scoped_tz.h"

namespace norvessa::helpers {
namespace {

TEST(GenerateRecordNumber, KindEightYearAndPaddedSequence) {
  struct Case {
    int kind;
    int year;
    std::int64_t sequence;
    const char* want;
  };
  // Payment 1 of 2025 is 9, 8, 2025 and 0000001 joined. Seven digits is a minimum width, so
  // 9999999 still fits while 10000000 makes the number 14 digits long.
  const Case cases[] = {
      {kRecordKindPayment, 2025, 1, "9820250000001"},
      {kRecordKindDocument, 2025, 42, "2820250000042"},
      {kRecordKindPrescription, 2026, 9999999, "1820269999999"},
      {kRecordKindLabRequest, 2025, 10000000, "38202510000000"},  // grows past 13 digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GenerateRecordNumber(c.kind, c.year, c.sequence), c.want) << c.want;
  }
  EXPECT_EQ(GenerateRecordNumber(2, 2025, 42).size(), 13u);
}

TEST(GenerateUUID, Version7LowerCaseAndDistinct) {
  // The third group must start with 7, the version, and the fourth with 8, 9, a or b, the variant
  // bits.
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = GenerateUUID();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // A repeated UUID would be swallowed by the set and leave it smaller than the number drawn.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(LocalYearBounds, YearAndBoundsFollowTheLocalCalendar) {
  struct Case {
    const char* tz;
    const char* now;
    int year;
    const char* start;
    const char* end;
  };
  // The first two cases lie one millisecond apart around the Algiers new year, and the end of 2025
  // equals the start of 2026, leaving no gap between the years.
  const Case cases[] = {
      // Algiers is an hour ahead of UTC all year: its new year starts at 23:00 UTC.
      {"Africa/Algiers", "2025-12-31T22:59:59.999Z", 2025, "2024-12-31T23:00:00.000Z",
       "2025-12-31T23:00:00.000Z"},
      {"Africa/Algiers", "2025-12-31T23:00:00.000Z", 2026, "2025-12-31T23:00:00.000Z",
       "2026-12-31T23:00:00.000Z"},
      {"UTC", "2025-12-31T23:30:00.000Z", 2025, "2025-01-01T00:00:00.000Z",
       "2026-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop and ahead of LocalYearBounds, so that the local date is worked out
    // in this case's zone.
    norvessa::testing::ScopedTz tz(c.tz);
    auto now = ParseISOTimestamp(c.now);
    ASSERT_TRUE(now);
    FakeClock clock(std::chrono::time_point_cast<TimePoint::duration>(*now));
    auto got = LocalYearBounds(clock);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->year, c.year) << c.tz << " " << c.now;
    EXPECT_EQ(got->bounds.start, c.start) << c.tz << " " << c.now;
    EXPECT_EQ(got->bounds.end, c.end) << c.tz << " " << c.now;
  }
}

}  // namespace
}  // namespace norvessa::helpers
