/*
 * Each wait ends as a stop, a signal or a reached deadline, tested in that order under one mutex.
 * In the manual timer control passes back and forth: Wait announces itself on parked_, then the
 * test moves now_ and notifies cv_.
 */
#include "modules/sync/wake_timer.h"

namespace norvessa::sync {

void SignalledTimer::Signal() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_all();
}

WakeTimer::Event SteadyWakeTimer::Wait(std::stop_token stop, LoopClock::time_point deadline) {
  std::unique_lock lock(mu_);
  for (;;) {
    const bool signalled = cv_.wait_until(lock, stop, deadline, [&] { return pending_; });
    // A stop wins over a pending signal, which then stays untaken.
    if (stop.stop_requested()) return Event::kStopped;
    if (signalled) {
      pending_ = false;
      return Event::kSignal;
    }
    if (LoopClock::now() >= deadline) return Event::kFired;
  }
}

LoopClock::time_point ManualWakeTimer::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

WakeTimer::Event ManualWakeTimer::Wait(std::stop_token stop, LoopClock::time_point deadline) {
  std::unique_lock lock(mu_);
  deadline_ = deadline;
  waiting_ = true;
  parked_.notify_all();
  cv_.wait(lock, stop, [&] { return pending_ || now_ >= deadline_; });
  waiting_ = false;
  parked_.notify_all();
  if (stop.stop_requested()) return Event::kStopped;
  if (pending_) {
    pending_ = false;
    return Event::kSignal;
  }
  return Event::kFired;
}

void ManualWakeTimer::Advance(std::chrono::milliseconds d) {
  {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  cv_.notify_all();
}

void ManualWakeTimer::RunUntil(LoopClock::time_point t) {
  std::unique_lock lock(mu_);
  for (;;) {
    parked_.wait(lock, [&] { return ParkedLocked(); });
    if (deadline_ > t) {
      if (t > now_) now_ = t;
      return;
    }
    // Reaching the deadline makes ParkedLocked false at once, so the next turn blocks until the
    // loop has run its round and waits again with a later deadline.
    now_ = deadline_;
    cv_.notify_all();
  }
}

LoopClock::time_point ManualWakeTimer::ParkedUntil() {
  std::unique_lock lock(mu_);
  parked_.wait(lock, [&] { return ParkedLocked(); });
  return deadline_;
}

}  // namespace norvessa::sync
