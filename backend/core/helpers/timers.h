#pragma once

// A small timer facility: run a task once after a delay, or cancel it before it runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace norvessa::helpers {

class Scheduler {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;

  virtual ~Scheduler() = default;
  virtual TimerId After(std::chrono::milliseconds delay, Task task) = 0;
  // True when the task was still waiting and will now never run.
  virtual bool Cancel(TimerId id) = 0;
};

// Runs due tasks one after another on its own thread. Tasks still waiting when it is
// destroyed never run.
class TimerThread final : public Scheduler {
 public:
  TimerThread();
  ~TimerThread() override;
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  TimerId After(std::chrono::milliseconds delay, Task task) override;
  bool Cancel(TimerId id) override;

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;
  struct Entry {
    SteadyTime deadline;
    Task task;
  };
  void Run(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any cv_;
  bool changed_ = false;
  TimerId next_id_ = 1;
  std::map<TimerId, Entry> entries_;
  std::multimap<SteadyTime, TimerId> queue_;
  std::jthread thread_;  // last: stops and joins before the members above go
};

// A scheduler for tests: time moves only when Advance is called, which runs the tasks that
// fall due on the caller's thread, in deadline order.
class ManualScheduler final : public Scheduler {
 public:
  TimerId After(std::chrono::milliseconds delay, Task task) override;
  bool Cancel(TimerId id) override;
  void Advance(std::chrono::milliseconds by);
  size_t Waiting() const;

 private:
  struct Entry {
    std::chrono::milliseconds deadline;
    Task task;
  };
  mutable std::mutex mu_;
  std::chrono::milliseconds now_{0};
  TimerId next_id_ = 1;
  std::map<TimerId, Entry> entries_;
};

}  // namespace norvessa::helpers
