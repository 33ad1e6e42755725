#include "core/helpers/timestamps.h"

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <limits>

#include "core/helpers/quote.h"

namespace norvessa::helpers {
namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Day counts beyond this (about 100 000 years) cannot be represented as instants; larger
// requests are cut to it so the calendar arithmetic stays in range.
constexpr std::int64_t kMaxDayCount = 36'500'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n ASCII digits at pos.
bool ReadDigits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// "YYYY-MM-DD" at the start of s, with a real day of a real month.
bool ReadDate(std::string_view s, CivilDate& out) {
  int y = 0, m = 0, d = 0;
  if (!ReadDigits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !ReadDigits(s, 5, 2, m) ||
      s[7] != '-' || !ReadDigits(s, 8, 2, d)) {
    return false;
  }
  if (m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > DaysInMonth(y, m)) return false;
  out = {y, static_cast<unsigned>(m), static_cast<unsigned>(d)};
  return true;
}

std::optional<Instant> ParseInstant(std::string_view s) {
  CivilDate date{};
  if (!ReadDate(s, date)) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  std::int64_t micros = 0;
  std::int64_t offset_seconds = 0;
  size_t pos = 10;
  if (pos < s.size()) {  // a bare date is midnight UTC
    if (s[pos] != 'T' || !ReadDigits(s, pos + 1, 2, hour) || pos + 3 >= s.size() ||
        s[pos + 3] != ':' || !ReadDigits(s, pos + 4, 2, minute)) {
      return std::nullopt;
    }
    pos += 6;
    if (pos < s.size()) {  // to the minute when the text ends here
      if (s[pos] != ':' || !ReadDigits(s, pos + 1, 2, second)) return std::nullopt;
      pos += 3;
      if (pos < s.size()) {  // to the second, without zone, when the text ends here
        if (s[pos] == '.') {
          size_t digits = 0;
          std::int64_t scale = kMicrosPerSecond;
          ++pos;
          while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (++digits > 9) return std::nullopt;
            if (digits <= 6) {
              scale /= 10;
              micros += (s[pos] - '0') * scale;
            }
            ++pos;
          }
          if (digits == 0) return std::nullopt;
        }
        // A zone is required once seconds are followed by anything.
        if (pos >= s.size()) return std::nullopt;
        if (s[pos] == 'Z') {
          ++pos;
        } else if (s[pos] == '+' || s[pos] == '-') {
          int oh = 0, om = 0;
          if (!ReadDigits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
              !ReadDigits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
          }
          offset_seconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
          pos += 6;
        } else {
          return std::nullopt;
        }
        if (pos != s.size()) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }
  std::int64_t seconds = DaysFromCivil(date.year, date.month, date.day) * kSecondsPerDay +
                         hour * 3600 + minute * 60 + second - offset_seconds;
  return Instant(microseconds(seconds * kMicrosPerSecond + micros));
}

Error TimestampError(std::string_view text) {
  return MakeError(fmt::format("invalid timestamp {}", Quote(text)), ErrorKind::kInvalidInput);
}

Result<CivilDate> ParseDay(std::string_view text) {
  CivilDate date{};
  if (text.size() != 10 || !ReadDate(text, date)) {
    return Fail(MakeError(fmt::format("invalid date {}: expected YYYY-MM-DD", Quote(text)),
                          ErrorKind::kInvalidInput));
  }
  return date;
}

// The instant of local midnight at the start of that day; mktime steps the calendar, so
// days past the end of a month roll over.
Result<Instant> LocalMidnight(std::int64_t year, unsigned month, std::int64_t day) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_isdst = -1;
  errno = 0;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) {
    return Fail(ErrnoError("local day out of range", errno));
  }
  return Instant(std::chrono::seconds(t));
}

std::tm LocalCalendar(Instant t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

std::string FormatDay(const std::tm& tm) {
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Instant ToInstant(TimePoint t) { return std::chrono::floor<microseconds>(t); }

}  // namespace

const Clock& SystemClockRef() {
  static const std::shared_ptr<const Clock> clock = SystemClock::Shared();
  return *clock;
}

std::string FormatISOTimestamp(Instant t) {
  const std::int64_t us = t.time_since_epoch().count();
  std::int64_t ms = us / 1000 - (us % 1000 < 0 ? 1 : 0);  // floor: digits are cut
  std::int64_t days = ms / (kSecondsPerDay * 1000) - (ms % (kSecondsPerDay * 1000) < 0 ? 1 : 0);
  std::int64_t in_day = ms - days * kSecondsPerDay * 1000;
  CivilDate d = CivilFromDays(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", d.year, d.month, d.day,
                     in_day / 3'600'000, in_day / 60'000 % 60, in_day / 1000 % 60, in_day % 1000);
}

std::string FormatISOTimestamp(TimePoint t) { return FormatISOTimestamp(ToInstant(t)); }

Result<Instant> ParseISOTimestamp(std::string_view text) {
  auto t = ParseInstant(text);
  if (!t) return Fail(TimestampError(text));
  return *t;
}

Result<std::string> NormalizeISOTimestamp(std::string_view text) {
  NV_ASSIGN_OR_RETURN(Instant t, ParseISOTimestamp(text));
  return FormatISOTimestamp(t);
}

Result<std::optional<std::string>> NormalizeISOTimestampPtr(
    const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::optional<std::string>();
  NV_ASSIGN_OR_RETURN(std::string s, NormalizeISOTimestamp(*text));
  return std::optional<std::string>(std::move(s));
}

std::string TodayISODate(const Clock& clock) {
  return FormatDay(LocalCalendar(ToInstant(clock.Now())));
}

Result<std::string> LocalDateOf(std::string_view instant) {
  NV_ASSIGN_OR_RETURN(Instant t, ParseISOTimestamp(instant));
  return FormatDay(LocalCalendar(t));
}

Result<InstantRange> DaysRange(std::string_view day, std::int64_t n) {
  NV_ASSIGN_OR_RETURN(CivilDate d, ParseDay(day));
  if (n <= 0) n = 1;
  if (n > kMaxDayCount) n = kMaxDayCount;
  // Step the calendar, not the clock: the end is the later day's own local midnight.
  CivilDate later = CivilFromDays(DaysFromCivil(d.year, d.month, d.day) + n);
  NV_ASSIGN_OR_RETURN(Instant start, LocalMidnight(d.year, d.month, d.day));
  NV_ASSIGN_OR_RETURN(Instant end, LocalMidnight(later.year, later.month, later.day));
  return InstantRange{FormatISOTimestamp(start), FormatISOTimestamp(end)};
}

Result<InstantRange> DayRange(std::string_view day) { return DaysRange(day, 1); }

Result<InstantRange> RangeBounds(std::string_view first_day, std::string_view last_day) {
  NV_ASSIGN_OR_RETURN(InstantRange first, DayRange(first_day));
  NV_ASSIGN_OR_RETURN(InstantRange last, DayRange(last_day));
  return InstantRange{std::move(first.start), std::move(last.end)};
}

Result<std::string> ShiftISOMinutes(std::string_view instant, std::int64_t minutes) {
  NV_ASSIGN_OR_RETURN(Instant t, ParseISOTimestamp(instant));
  std::int64_t shift = 0;
  std::int64_t moved = 0;
  if (__builtin_mul_overflow(minutes, 60 * kMicrosPerSecond, &shift) ||
      __builtin_add_overflow(t.time_since_epoch().count(), shift, &moved)) {
    return Failf("cannot move {} by {} minutes: out of range", Quote(instant), minutes);
  }
  return FormatISOTimestamp(Instant(microseconds(moved)));
}

bool IsTimestampInPast(std::string_view instant, const Clock& clock) {
  auto t = ParseISOTimestamp(instant);
  if (!t) return false;
  return *t < ToInstant(clock.Now()) - std::chrono::minutes(15);
}

std::string ResolveAge(const std::optional<std::int64_t>& stored_age,
                       const std::optional<std::string>& date_of_birth, const Clock& clock) {
  if (stored_age) return fmt::format("{}", *stored_age);
  if (!date_of_birth || date_of_birth->empty()) return "";
  auto born = ParseDay(*date_of_birth);
  if (!born) return "";
  std::tm now = LocalCalendar(ToInstant(clock.Now()));
  std::int64_t years = now.tm_year + 1900 - born->year;
  const unsigned month = static_cast<unsigned>(now.tm_mon + 1);
  const unsigned day = static_cast<unsigned>(now.tm_mday);
  if (month < born->month || (month == born->month && day < born->day)) --years;
  if (years < 0) years = 0;
  return fmt::format("{}", years);
}

}  // namespace norvessa::helpers
