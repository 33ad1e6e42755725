#include "core/base/time_text.h"

#include <ctime>

#include <fmt/format.h>

namespace norvessa {

std::string FormatRfc3339Nano(TimePoint time, bool local) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(time.time_since_epoch());
  auto secs = duration_cast<seconds>(ns);
  if (ns < secs) secs -= seconds(1);
  int64_t frac = (ns - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  if (local) {
    ::localtime_r(&t, &tm);
  } else {
    ::gmtime_r(&t, &tm);
  }
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  long off = local ? tm.tm_gmtoff : 0;
  if (off == 0) {
    out += 'Z';
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  return out;
}

}  // namespace norvessa
