#pragma once

// The log bridge: turns each plain line of LOG(...) into a structured entry. The line's
// component comes from a leading "[tag]" or "prefix: ", its level from its words; URL
// query strings are cut, and a line repeated within two minutes is held back and counted.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "modules/logger/logger.h"

namespace norvessa::logger {

inline constexpr std::chrono::seconds kRepeatWindow{120};
inline constexpr size_t kRepeatPruneAt = 1024;

struct ComponentSplit {
  std::string component;
  std::string rest;
};

// Leading white space and non-ASCII bytes (a leading emoji or check mark) are skipped,
// then a tag (lower-cased) or a lower-case prefix names the component; else "app".
ComponentSplit SplitComponent(std::string_view line);

// Cuts the query string of every http(s) URL: "https://h/p?q=1" -> "https://h/p?…".
std::string Redact(std::string_view text);

Level LevelFor(std::string_view message);

// A line that begins with a tab or reads "<digits>: <word>" (a stack trace's frame).
bool IsStackFrame(std::string_view line);

struct Classified {
  Level level = Level::kInfo;
  std::string component;
  std::string message;
};

Classified Classify(std::string_view line);

class RepeatTracker {
 public:
  struct Admission {
    bool write = false;
    int64_t held = 0;  // lines of this key held back since the last one written
  };

  Admission Admit(const std::string& key, TimePoint now);
  size_t size() const;

 private:
  struct State {
    TimePoint last_written;
    int64_t held = 0;
  };
  void Prune(TimePoint now);

  mutable std::mutex mu_;
  std::map<std::string, State> seen_;
  size_t prune_at_ = kRepeatPruneAt;
};

// Sees every line that reaches the bridge, before anything is dropped (tests check lines
// that are classified as debug and therefore never written).
using BridgeObserver = std::function<void(std::string_view line)>;

class Bridge {
 public:
  explicit Bridge(std::shared_ptr<Logger> log);

  // One write of the plain line logger; never fails.
  void Write(std::string_view bytes);

  void SetObserver(BridgeObserver observer);

 private:
  std::shared_ptr<Logger> log_;
  RepeatTracker tracker_;
  std::mutex observer_mu_;
  BridgeObserver observer_;
};

// The observer of the bridge that Init installed (kept across later Inits); returns the
// previous one.
BridgeObserver SetBridgeObserver(BridgeObserver observer);

}  // namespace norvessa::logger
