/*
 * Forms record identifiers: random-based UUIDs and yearly numbers. A yearly number is built by
 * finding the clock's local year, having the caller count the records within it, and formatting
 * that count plus one. An error from the bounds or the count is returned before a number is made.
 */
#include "core/helpers/ids.h"

#include <fmt/format.h>

#include "core/base/random.h"

namespace norvessa::helpers {

Result<LocalYear> LocalYearBounds(const Clock& clock) {
  const std::string today = TodayISODate(clock);
  int year = 0;
  // Reads the year digit by digit from the front of the date: "2025" goes 2, 20, 202, 2025.
  for (char c : std::string_view(today).substr(0, 4)) year = year * 10 + (c - '0');
  NV_ASSIGN_OR_RETURN(InstantRange bounds, RangeBounds(fmt::format("{:04}-01-01", year),
                                                       fmt::format("{:04}-12-31", year)));
  return LocalYear{year, std::move(bounds)};
}

Result<YearlyNumber> NextYearlyNumber(int kind, const Clock& clock, const YearCount& count) {
  // Later steps read this fixed instant, so a midnight passing during the count cannot change the
  // year.
  const FakeClock frozen(clock.Now());
  NV_ASSIGN_OR_RETURN(LocalYear year, LocalYearBounds(frozen));
  NV_ASSIGN_OR_RETURN(std::int64_t counted, count(year.bounds));
  return YearlyNumber{GenerateRecordNumber(kind, year.year, counted + 1),
                      FormatISOTimestamp(frozen.Now())};
}

std::string GenerateUUID() { return NewUuidV7(); }

std::string GenerateRecordNumber(int kind, int year, std::int64_t sequence) {
  return fmt::format("{}8{}{:07}", kind, year, sequence);
}

}  // namespace norvessa::helpers
