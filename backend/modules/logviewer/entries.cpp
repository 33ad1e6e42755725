// The reading half of the log viewer: log lines and rotated gzip files become entries.
// It needs nothing of the station beyond the files, so the fuzz harness links it alone.
#include "modules/logviewer/logviewer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "core/base/json_escape.h"
#include "core/base/time_text.h"
#include "core/text/utf8.h"

namespace norvessa::logviewer {
namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 64 * 1024;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

struct Civil {
  int year, mon, day, hour, min, sec;
};

// "YYYY?MM?DD?HH?MM?SS" with the given separators; ranges checked.
bool ParseCivil(std::string_view s, char date_sep, char mid, Civil& c) {
  if (s.size() < 19 || s[4] != date_sep || s[7] != date_sep || s[10] != mid || s[13] != ':' ||
      s[16] != ':') {
    return false;
  }
  if (!Digits(s, 0, 4, c.year) || !Digits(s, 5, 2, c.mon) || !Digits(s, 8, 2, c.day) ||
      !Digits(s, 11, 2, c.hour) || !Digits(s, 14, 2, c.min) || !Digits(s, 17, 2, c.sec)) {
    return false;
  }
  return c.mon >= 1 && c.mon <= 12 && c.day >= 1 && c.day <= DaysIn(c.year, c.mon) &&
         c.hour <= 23 && c.min <= 59 && c.sec <= 59;
}

std::tm ToTm(const Civil& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.mon - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.min;
  tm.tm_sec = c.sec;
  return tm;
}

// Four-digit years reach past what a nanosecond time point holds (about 1678 to 2262);
// such a time does not parse, rather than wrapping round to another one.
std::optional<TimePoint> FromSeconds(std::time_t t) {
  using Limits = std::numeric_limits<TimePoint::rep>;
  constexpr auto kPerSecond = std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(1)).count();
  // One second of margin for the fraction added afterwards.
  if (t >= Limits::max() / kPerSecond - 1 || t <= Limits::min() / kPerSecond + 1) return std::nullopt;
  return TimePoint(std::chrono::seconds(t));
}

// Parses with the zone written "+01:00" (colon) or "+0100" (no colon); "Z" in both.
std::optional<TimePoint> ParseRfc3339Zone(std::string_view s, bool colon) {
  Civil c;
  if (!ParseCivil(s, '-', 'T', c)) return std::nullopt;
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    size_t start = ++pos;
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    int oh, om;
    size_t mpos = colon ? pos + 4 : pos + 3;
    if (!Digits(s, pos + 1, 2, oh) || (colon && (pos + 3 >= s.size() || s[pos + 3] != ':')) ||
        !Digits(s, mpos, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = sign * (oh * 3600 + om * 60);
    pos = mpos + 2;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  std::tm tm = ToTm(c);
  std::optional<TimePoint> whole = FromSeconds(::timegm(&tm) - offset);
  if (!whole) return std::nullopt;
  return *whole + std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(nanos));
}

// The standard line logger's default prefix "2025/03/01 11:20:30", in local time.
std::optional<TimePoint> ParsePlainPrefix(std::string_view s) {
  Civil c;
  if (!ParseCivil(s.substr(0, 19), '/', ' ', c)) return std::nullopt;
  std::tm tm = ToTm(c);
  tm.tm_isdst = -1;
  std::time_t t = ::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mday == 31)) {
    return std::nullopt;
  }
  return FromSeconds(t);
}


size_t SkipWs(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

size_t SkipString(std::string_view s, size_t i) {
  ++i;  // opening quote
  while (i < s.size() && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
  return i + 1;
}

// End of the JSON value at `i` of a text already known to be valid JSON.
size_t SkipValue(std::string_view s, size_t i) {
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        i = SkipString(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' &&
         s[i] != '\n' && s[i] != '\r') {
    ++i;
  }
  return i;
}

// The members of a valid JSON object with their raw value texts; a repeated name keeps the
// last value.
std::map<std::string, std::string> RawMembers(std::string_view s) {
  std::map<std::string, std::string> out;
  size_t i = SkipWs(s, 0);
  if (i >= s.size() || s[i] != '{') return out;
  i = SkipWs(s, i + 1);
  while (i < s.size() && s[i] == '"') {
    size_t key_end = SkipString(s, i);
    std::string name = Json::parse(s.substr(i, key_end - i)).get<std::string>();
    i = SkipWs(s, key_end);
    if (i >= s.size() || s[i] != ':') break;
    i = SkipWs(s, i + 1);
    size_t value_end = SkipValue(s, i);
    out[std::move(name)] = std::string(s.substr(i, value_end - i));
    i = SkipWs(s, value_end);
    if (i < s.size() && s[i] == ',') i = SkipWs(s, i + 1);
  }
  return out;
}

// Splits a byte stream into lines. A line longer than kMaxLineBytes is not kept: it is
// counted as skipped and the reading goes on after its end.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> on_line)
      : on_line_(std::move(on_line)) {}

  void Feed(std::string_view chunk) {
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (!overlong_ && pending_.size() + part.size() > kMaxLineBytes) {
        overlong_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
      }
      if (nl == std::string_view::npos) {
        if (!overlong_) pending_.append(part);
        return;
      }
      if (overlong_) {
        ++skipped_;
        overlong_ = false;
      } else if (pending_.empty()) {
        Emit(part);
      } else {
        pending_.append(part);
        Emit(pending_);
        pending_.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
  }
  void Finish() {
    if (overlong_) ++skipped_;
    if (!pending_.empty()) Emit(pending_);
    pending_.clear();
    overlong_ = false;
  }
  int64_t skipped() const { return skipped_; }

 private:
  void Emit(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line_(line);
  }
  std::function<void(std::string_view)> on_line_;
  std::string pending_;
  bool overlong_ = false;  // inside a line already past the limit
  int64_t skipped_ = 0;
};

std::optional<Error> ReadPlain(int fd, const fs::path& path, LineSplitter& lines) {
  std::string buf(kReadChunk, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(fmt::format("read {}", path.string()), errno);
    }
    if (n == 0) return std::nullopt;
    lines.Feed(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
}

std::optional<Error> ReadGzip(int fd, const fs::path& path, LineSplitter& lines) {
  std::string in(kReadChunk, '\0'), out(kReadChunk, '\0');
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return MakeError("gzip: failed to start");
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  bool member_start = true;  // expecting a member's header
  bool in_member = false;
  for (;;) {
    if (zs.avail_in == 0) {
      ssize_t n = ::read(fd, in.data(), in.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrnoError(fmt::format("read {}", path.string()), errno);
      }
      if (n == 0) {
        if (in_member) return MakeError("unexpected EOF");
        if (member_start && zs.total_in == 0) return MakeError("gzip: invalid header");
        return std::nullopt;
      }
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = static_cast<uInt>(n);
    }
    if (member_start) {
      // A member must open with the gzip magic bytes.
      if (zs.avail_in >= 1 && zs.next_in[0] != 0x1f) return MakeError("gzip: invalid header");
      if (zs.avail_in >= 2 && zs.next_in[1] != 0x8b) return MakeError("gzip: invalid header");
      member_start = false;
    }
    in_member = true;
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t have = out.size() - zs.avail_out;
    if (have > 0) lines.Feed(std::string_view(out.data(), have));
    if (rc == Z_STREAM_END) {
      // Another member may follow.
      in_member = false;
      member_start = true;
      uLong total = zs.total_in;
      inflateReset(&zs);
      zs.total_in = total;
      continue;
    }
    if (rc == Z_BUF_ERROR) continue;  // needs more input
    if (rc != Z_OK) {
      return MakeError(fmt::format("gzip: {}", zs.msg != nullptr ? zs.msg : "invalid data"));
    }
  }
}

}  // namespace

std::string FormatUtcSeconds(TimePoint t) {
  std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
  if (std::chrono::system_clock::from_time_t(secs) > t) --secs;
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string CanonicalLine(std::string_view time, std::string_view level, std::string_view component,
                          std::string_view msg, const std::map<std::string, std::string>* extras) {
  std::string out = "{\"time\":";
  AppendJsonString(out, time);
  out += ",\"level\":";
  AppendJsonString(out, level);
  out += ",\"component\":";
  AppendJsonString(out, component);
  out += ",\"msg\":";
  AppendJsonString(out, msg);
  if (extras != nullptr) {
    for (const auto& [name, raw] : *extras) {
      if (name == "time" || name == "level" || name == "component" || name == "msg") continue;
      out += ',';
      AppendJsonString(out, name);
      out += ':';
      out += raw;
    }
  }
  out += '}';
  return out;
}

std::string FormatUtcNano(TimePoint t) { return FormatRfc3339Nano(t, false); }

std::optional<TimePoint> ParseRfc3339(std::string_view text) {
  if (auto t = ParseRfc3339Zone(text, true)) return t;
  return ParseRfc3339Zone(text, false);
}

std::string NormalizeTime(std::string_view text, TimePoint now) {
  auto t = ParseRfc3339(text);
  return FormatUtcNano(t ? *t : now);
}

LogEntry ParseLine(std::string_view line, TimePoint now) {
  Json doc = Json::parse(line.begin(), line.end(), nullptr, false);
  bool structured = !doc.is_discarded() && doc.is_object();
  std::string texts[5];  // time, level, component, msg, message
  static constexpr const char* kKeys[5] = {"time", "level", "component", "msg", "message"};
  if (structured) {
    for (int k = 0; k < 5 && structured; ++k) {
      auto it = doc.find(kKeys[k]);
      if (it == doc.end() || it->is_null()) continue;
      if (!it->is_string()) {
        structured = false;
      } else {
        texts[k] = it->get<std::string>();
      }
    }
  }
  if (!structured || texts[0].empty()) {
    LogEntry e;
    e.level = "info";
    e.component = "app";
    std::optional<TimePoint> prefix;
    if (line.size() >= 19) prefix = ParsePlainPrefix(line.substr(0, 19));
    // A line that is not JSON may hold bytes that are not UTF-8 (JSON lines cannot: the
    // parser refuses them); the message carries the same replacement its canonical line
    // does, so a submission, whose body must be UTF-8, is not refused over one byte.
    std::string_view text = line;
    if (prefix) {
      e.time = FormatUtcNano(*prefix);
      text = Trim(line.substr(19));
    } else {
      e.time = FormatUtcNano(now);
    }
    e.message = text::EncodeUtf8(text::DecodeUtf8(text));
    e.raw = CanonicalLine(e.time, e.level, e.component, e.message, nullptr);
    return e;
  }
  std::map<std::string, std::string> extras = RawMembers(line);
  LogEntry e;
  e.time = NormalizeTime(texts[0], now);
  e.level = texts[1].empty() ? "info" : texts[1];
  e.component = texts[2].empty() ? "app" : texts[2];
  e.message = texts[3];
  if (!texts[4].empty()) e.message += ": " + texts[4];
  e.raw = CanonicalLine(e.time, e.level, e.component, texts[3], &extras);
  return e;
}

FileEntries ReadEntriesFromFile(const fs::path& path, std::optional<TimePoint> earliest,
                                TimePoint now) {
  FileEntries result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    result.error = ErrnoError(fmt::format("open {}", path.string()), errno);
    return result;
  }
  LineSplitter lines([&](std::string_view raw) {
    std::string_view line = Trim(raw);
    if (line.empty()) return;
    // A line that begins as a record but does not decode is what is left of a record cut
    // short (a full disk, a crash mid-write): it is skipped and counted, never shown as if
    // it were a plain line of its own.
    if (line.front() == '{' && !Json::accept(line.begin(), line.end())) {
      ++result.skipped;
      return;
    }
    LogEntry e = ParseLine(line, now);
    if (earliest) {
      if (auto t = ParseRfc3339(e.time); t && *t < *earliest) return;
    }
    result.entries.push_back(std::move(e));
  });
  result.error =
      path.string().ends_with(".gz") ? ReadGzip(fd, path, lines) : ReadPlain(fd, path, lines);
  ::close(fd);
  // A last line without its line feed still counts, unless the reading stopped short.
  if (!result.error) lines.Finish();
  result.skipped += lines.skipped();
  return result;
}

LogEntry SkippedLinesEntry(std::string_view file, int64_t skipped, TimePoint now) {
  LogEntry e;
  e.time = FormatUtcNano(now);
  e.level = "warn";
  e.component = "logviewer";
  e.message = fmt::format("{} {} of {} could not be read and {} skipped", skipped,
                          skipped == 1 ? "line" : "lines", file, skipped == 1 ? "was" : "were");
  e.raw = CanonicalLine(e.time, e.level, e.component, e.message, nullptr);
  return e;
}

bool IsLogFileName(std::string_view name) {
  return name.starts_with("app") && name.find(".log") != std::string_view::npos;
}

}  // namespace norvessa::logviewer
