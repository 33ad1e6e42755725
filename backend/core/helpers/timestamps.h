#pragma once

// Time texts. An instant is UTC text with exactly three digits of milliseconds (further
// digits cut, not rounded) and a trailing Z, e.g. 2025-01-31T08:05:09.120Z; a day is
// YYYY-MM-DD and means a calendar day of the machine's local time zone (TZ).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"

namespace norvessa::helpers {

// A point in time. Microseconds keep the years 0000 to 9999 of the texts in range.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// Start included, end excluded, both canonical instant texts.
struct InstantRange {
  std::string start;
  std::string end;
};

// The clock of the helpers below when the caller gives none.
const Clock& SystemClockRef();

// The canonical instant text.
std::string FormatISOTimestamp(Instant t);
std::string FormatISOTimestamp(TimePoint t);

// Accepts, in this order: the canonical text; RFC 3339 with a fraction of up to nine digits
// and a zone (Z or +01:00); RFC 3339 with a zone and no fraction; date and time to the
// second; to the minute; a bare date. The last three have no zone and are read as UTC.
// Error: "invalid timestamp %q".
Result<Instant> ParseISOTimestamp(std::string_view text);
Result<std::string> NormalizeISOTimestamp(std::string_view text);
// Absent when the text is absent or empty.
Result<std::optional<std::string>> NormalizeISOTimestampPtr(const std::optional<std::string>& text);

std::string TodayISODate(const Clock& clock = SystemClockRef());
// The local day of an instant.
Result<std::string> LocalDateOf(std::string_view instant);

// The starts of the local day and of the local day n days later (n of zero or less counts
// as 1). A day that has 23 or 25 hours still ends at the next local midnight.
// Error for a bad day: "invalid date %q: expected YYYY-MM-DD".
Result<InstantRange> DaysRange(std::string_view day, std::int64_t n);
Result<InstantRange> DayRange(std::string_view day);
// From the start of the first day to the start of the day after the last.
Result<InstantRange> RangeBounds(std::string_view first_day, std::string_view last_day);

// The instant moved by that many minutes (negative moves back).
Result<std::string> ShiftISOMinutes(std::string_view instant, std::int64_t minutes);

// True when the instant lies more than 15 minutes before now; false otherwise and when the
// text does not parse.
bool IsTimestampInPast(std::string_view instant, const Clock& clock = SystemClockRef());

// The stored age as decimal text when present; else the age in whole years by the local
// calendar from a present, non-empty date of birth (never negative); else, or when the date
// of birth does not parse, the empty text.
std::string ResolveAge(const std::optional<std::int64_t>& stored_age,
                       const std::optional<std::string>& date_of_birth,
                       const Clock& clock = SystemClockRef());

}  // namespace norvessa::helpers
