#pragma once

// What the engine's loop waits on: a timer and the wake signal in one place, so a wake-up
// and a firing are decided under one lock. The real one counts on the steady clock; the
// manual one on a clock that a test moves, and it tells the test when the loop is parked.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace norvessa::sync {

using LoopClock = std::chrono::steady_clock;

class WakeTimer {
 public:
  enum class Event { kSignal, kFired, kStopped };
  virtual ~WakeTimer() = default;
  virtual LoopClock::time_point Now() = 0;
  // Offers one signal; a signal already pending absorbs it. Never blocks for long.
  virtual void Signal() = 0;
  // Waits for the first of: a pending signal (taken), `deadline` reached, a stop request.
  virtual Event Wait(std::stop_token stop, LoopClock::time_point deadline) = 0;
};

// The wake signal with room for one, under the lock the wait holds.
class SignalledTimer : public WakeTimer {
 public:
  void Signal() override;

 protected:
  std::mutex mu_;
  std::condition_variable_any cv_;  // the loop waits here
  bool pending_ = false;
};

class SteadyWakeTimer final : public SignalledTimer {
 public:
  LoopClock::time_point Now() override { return LoopClock::now(); }
  Event Wait(std::stop_token stop, LoopClock::time_point deadline) override;
};

// Time moves only when the test says. RunUntil plays the clock forward to `t`, letting the
// loop fire every deadline it meets on the way and waiting, between firings, until the loop
// is parked again; rounds run in the loop's own thread meanwhile.
class ManualWakeTimer final : public SignalledTimer {
 public:
  LoopClock::time_point Now() override;
  Event Wait(std::stop_token stop, LoopClock::time_point deadline) override;

  // Moves the clock by `d` at once (a round that takes time calls it).
  void Advance(std::chrono::milliseconds d);
  // Needs a loop that is running and will park again.
  void RunUntil(LoopClock::time_point t);
  // Once the loop is parked: the time its wait ends.
  LoopClock::time_point ParkedUntil();
  // Since the manual clock's start.
  static std::chrono::milliseconds Since(LoopClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - LoopClock::time_point{});
  }
  static LoopClock::time_point At(std::chrono::milliseconds since) {
    return LoopClock::time_point{} + since;
  }

 private:
  bool ParkedLocked() const { return waiting_ && !pending_ && now_ < deadline_; }

  std::condition_variable_any parked_;  // the test waits here
  LoopClock::time_point now_{};
  LoopClock::time_point deadline_{};
  bool waiting_ = false;
};

}  // namespace norvessa::sync
