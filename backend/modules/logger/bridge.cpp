/*
 * Turns a plain log line into a level, a component and a message without URL queries, and holds
 * back repeats. Bridge::Write drives it: the observer sees the raw bytes, blank lines and stack
 * frames are dropped, Classify does the splitting, cutting and rating, and RepeatTracker decides
 * whether the result goes on to Logger::Log. The helpers keep no state. What lives across lines is
 * the observer and the tracker's map, under separate mutexes, neither of which is held while the
 * observer or the logger runs.
 */
#include "modules/logger/bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace norvessa::logger {

// The matchers below are written by hand rather than with std::regex: libstdc++'s regex
// recurses once per character and can exhaust the stack on a long URL or line.
namespace {

// LevelFor looks for these as substrings of lower-cased text, so an entry with a capital letter
// would not match.
constexpr std::array<std::string_view, 6> kDebugWords = {"already applied",   "applied table file",
                                                         "proxy error",       "starting broadcast",
                                                         "broadcast started", "websocket client"};
constexpr std::array<std::string_view, 10> kWarnWords = {
    "will retry", "skipped", "didn't",     "did not",  "couldn't",
    "rejected",   "too old", "unexpected", "dropping", "warning"};
constexpr std::array<std::string_view, 4> kErrorWords = {"failed", "error", "panic", "fatal"};

// The white space of the line patterns (\s).
bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// A vertical tab is trimmed at the ends of a line but does not end a URL, since the URL scan uses
// IsPatternSpace.
bool IsTrimSpace(char c) { return IsPatternSpace(c) || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsTagChar(char c) {
  return IsDigit(c) || IsLower(c) || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}
bool IsPrefixChar(char c) { return IsDigit(c) || IsLower(c) || c == '_' || c == '-'; }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsTrimSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through intact.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Length of a UUID at the start of `s`, or 0.
size_t UuidAt(std::string_view s) {
  // Five groups and four dashes: a match is 36 bytes long.
  static constexpr std::array<size_t, 5> kGroups = {8, 4, 4, 4, 12};
  size_t pos = 0;
  for (size_t g = 0; g < kGroups.size(); ++g) {
    if (g > 0) {
      if (pos >= s.size() || s[pos] != '-') return 0;
      ++pos;
    }
    for (size_t i = 0; i < kGroups[g]; ++i, ++pos) {
      // Nothing is asked of the byte after the last group, so a UUID followed directly by more
      // text still matches.
      if (pos >= s.size() || !IsHex(s[pos])) return 0;
    }
  }
  return pos;
}

std::string ReplaceUuids(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // Every position is tried, so "row=" in front of a UUID does not hide it. The index moves by
    // 36 on a match and by 1 otherwise, so the loop ends.
    if (size_t n = UuidAt(s.substr(i)); n > 0) {
      out += "<id>";
      i += n;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// End of a URL with a query starting at `i` (the query included), or npos.
size_t UrlWithQueryEnd(std::string_view s, size_t i) {
  std::string_view rest = s.substr(i);
  size_t pos;
  if (rest.starts_with("http://")) {
    pos = 7;
  } else if (rest.starts_with("https://")) {
    pos = 8;
  } else {
    return std::string_view::npos;
  }
  size_t run_start = pos;
  while (pos < rest.size() && !IsPatternSpace(rest[pos]) && rest[pos] != '"' && rest[pos] != '\'' &&
         rest[pos] != '?') {
    ++pos;
  }
  if (pos == run_start || pos >= rest.size() || rest[pos] != '?') {
    return std::string_view::npos;
  }
  ++pos;
  while (pos < rest.size() && !IsPatternSpace(rest[pos]) && rest[pos] != '"' && rest[pos] != '\'') {
    ++pos;
  }
  return i + pos;
}

}  // namespace

ComponentSplit SplitComponent(std::string_view line) {
  // The cast matters where char is signed, as bytes from 0x80 up would compare as negative.
  // Skipping them singly removes whole UTF-8 characters, and they are gone from `rest` as well,
  // even when the component is "app".
  while (!line.empty() &&
         (IsTrimSpace(line.front()) || static_cast<unsigned char>(line.front()) >= 0x80)) {
    line.remove_prefix(1);
  }
  if (line.starts_with('[')) {
    // Counts the bracket too: for "[db] x" the scan stops at n = 3, the name is 2 long and the
    // rest starts at 4.
    size_t n = 1;
    while (n < line.size() && IsTagChar(line[n])) ++n;
    size_t name_len = n - 1;
    if (name_len >= 1 && name_len <= 24 && n < line.size() && line[n] == ']') {
      std::string_view rest = line.substr(n + 1);
      while (!rest.empty() && IsPatternSpace(rest.front())) rest.remove_prefix(1);
      return {Lower(line.substr(1, name_len)), std::string(rest)};
    }
  }
  if (!line.empty() && IsLower(line.front())) {
    size_t n = 1;
    while (n < line.size() && IsPrefixChar(line[n])) ++n;
    // The scan stops at the first byte outside the prefix set, so "plain words" stops at the blank
    // and fails here. At n == size, substr gives an empty view rather than throwing.
    if (n <= 24 && line.substr(n).starts_with(": ")) {
      return {std::string(line.substr(0, n)), std::string(line.substr(n + 2))};
    }
  }
  return {"app", std::string(line)};
}

std::string Redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t end = (text[i] == 'h') ? UrlWithQueryEnd(text, i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    // A '?' is certain to be found before `end`, and the first one starts the query because the
    // matcher's first run stops at it.
    size_t q = text.find('?', i);
    out.append(text.substr(i, q - i));
    out += "?\u2026";
    i = end;
  }
  return out;
}

Level LevelFor(std::string_view message) {
  std::string lower = Lower(message);
  auto any = [&](const auto& words) {
    for (std::string_view w : words) {
      if (lower.find(w) != std::string::npos) return true;
    }
    return false;
  };
  // The order of these tests decides mixed lines: "push failed, will retry" holds an error word
  // and a warn word and comes out as a warning.
  if (any(kDebugWords)) return Level::kDebug;
  if (any(kWarnWords)) return Level::kWarn;
  if (any(kErrorWords)) return Level::kError;
  return Level::kInfo;
}

bool IsStackFrame(std::string_view line) {
  if (line.starts_with('\t')) return true;
  size_t n = 0;
  while (n < line.size() && IsDigit(line[n])) ++n;
  if (n == 0) return false;
  std::string_view rest = line.substr(n);
  // The size check guards rest[2]. "12: run" is a frame, while "12:  run" is not because a second
  // blank follows.
  return rest.size() >= 3 && rest.starts_with(": ") && !IsPatternSpace(rest[2]);
}

// The level is judged last, on the finished message, so words in the tag or in a cut query do not
// affect it.
Classified Classify(std::string_view line) {
  ComponentSplit split = SplitComponent(line);
  Classified c;
  c.component = std::move(split.component);
  c.message = Redact(TrimSpace(split.rest));
  c.level = LevelFor(c.message);
  return c;
}

RepeatTracker::Admission RepeatTracker::Admit(const std::string& key, TimePoint now) {
  std::lock_guard lock(mu_);
  // Pruning comes before the lookup, because erasing could invalidate an iterator already found.
  // With 1024 live keys nothing goes and the next scan waits for 2048; after a scan that leaves
  // few, the threshold falls back to 1024.
  if (seen_.size() >= prune_at_) {
    Prune(now);
    // A burst of distinct lines within the window leaves little to prune; scanning the
    // whole map again at every line would make each line cost the map's size. Pruning
    // later is invisible: an expired key with nothing held is written like a new one.
    prune_at_ = std::max(kRepeatPruneAt, 2 * seen_.size());
  }
  auto it = seen_.find(key);
  if (it == seen_.end()) {
    seen_.emplace(key, State{now, 0});
    return {true, 0};
  }
  State& s = it->second;
  // Measured from the last written line, not the last seen one, so a steady stream still gets
  // through once per window. At exactly 120 s the line is written.
  if (now - s.last_written < kRepeatWindow) {
    ++s.held;
    return {false, 0};
  }
  Admission a{true, s.held};
  s.last_written = now;
  s.held = 0;
  return a;
}

size_t RepeatTracker::size() const {
  std::lock_guard lock(mu_);
  return seen_.size();
}

// The caller must hold mu_. A key with held lines stays however old it is, since erasing it would
// lose a count not yet reported.
void RepeatTracker::Prune(TimePoint now) {
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (it->second.held == 0 && now - it->second.last_written >= kRepeatWindow) {
      it = seen_.erase(it);
    } else {
      ++it;
    }
  }
}

Bridge::Bridge(std::shared_ptr<Logger> log) : log_(std::move(log)) {}

void Bridge::SetObserver(BridgeObserver observer) {
  std::lock_guard lock(observer_mu_);
  observer_ = std::move(observer);
}

void Bridge::Write(std::string_view bytes) {
  {
    // The observer is copied under the lock and run outside it, so it may call SetObserver itself
    // without deadlocking on this mutex.
    BridgeObserver observer;
    {
      std::lock_guard lock(observer_mu_);
      observer = observer_;
    }
    if (observer) observer(bytes);
  }
  std::string_view text = bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (TrimSpace(text).empty() || IsStackFrame(text)) return;

  Classified c = Classify(text);
  // UUIDs are replaced in the key alone; the entry keeps the real ones. Level and component are
  // part of the key, so the same words from two components are counted apart.
  std::string key =
      fmt::format("{}|{}|{}", LevelName(c.level), c.component, ReplaceUuids(c.message));
  RepeatTracker::Admission admission = tracker_.Admit(key, log_->clock()->Now());
  if (!admission.write) return;
  std::string message = std::move(c.message);
  if (admission.held > 0) {
    // The "2m0s" is fixed text and has to be changed together with kRepeatWindow.
    message =
        fmt::format("{} ({} similar lines not shown in the last 2m0s)", message, admission.held);
  }
  // Passing the component stops Logger::Log from splitting a second prefix off the message. Debug
  // entries come this far and are dropped there.
  log_->Log(c.level, message, {{"component", std::move(c.component)}});
}

}  // namespace norvessa::logger
