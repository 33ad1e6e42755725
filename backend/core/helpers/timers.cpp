/*
 * Implements two one-shot schedulers: one waits on the steady clock in its own thread, the other
 * has its clock moved by hand. TimerThread keeps tasks by id and a second queue ordered by
 * deadline; both change together under the mutex, so they hold the same ids. After and Cancel set
 * changed_ and wake the worker, which looks at the queue again. Both classes remove a task before
 * running it unlocked, so Cancel returns false for a running task.
 */
#include "core/helpers/timers.h"

#include <exception>
#include <optional>

#include "core/base/log.h"

namespace norvessa::helpers {

TimerThread::TimerThread() : thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

// The jthread requests a stop and joins, so destruction waits for a running task to end.
TimerThread::~TimerThread() = default;

Scheduler::TimerId TimerThread::After(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(mu_);
  const TimerId id = next_id_++;
  const SteadyTime deadline = std::chrono::steady_clock::now() + delay;
  entries_.emplace(id, Entry{deadline, std::move(task)});
  queue_.emplace(deadline, id);
  changed_ = true;
  cv_.notify_all();
  return id;
}

bool TimerThread::Cancel(TimerId id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  // Timers can share a deadline, so the id picks the right one among equals.
  auto [first, last] = queue_.equal_range(it->second.deadline);
  for (auto q = first; q != last; ++q) {
    if (q->second == id) {
      queue_.erase(q);
      break;
    }
  }
  entries_.erase(it);
  changed_ = true;
  cv_.notify_all();
  return true;
}

void TimerThread::Run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (queue_.empty()) {
      changed_ = false;
      cv_.wait(lock, stop, [this] { return changed_; });
      continue;
    }
    const SteadyTime deadline = queue_.begin()->first;
    if (std::chrono::steady_clock::now() < deadline) {
      // A timer added meanwhile may be due earlier, so the flag cuts this wait short and the loop
      // reads the first deadline again.
      changed_ = false;
      cv_.wait_until(lock, stop, deadline, [this] { return changed_; });
      continue;
    }
    const TimerId id = queue_.begin()->second;
    queue_.erase(queue_.begin());
    auto it = entries_.find(id);
    Task task = std::move(it->second.task);
    entries_.erase(it);
    lock.unlock();
    // An exception leaving the thread function would end the process, so it is logged and later
    // timers still run.
    try {
      task();
    } catch (const std::exception& e) {
      LOG("timer: task failed: {}", e.what());
    } catch (...) {
      LOG("timer: task failed");
    }
    lock.lock();
  }
}

Scheduler::TimerId ManualScheduler::After(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(mu_);
  const TimerId id = next_id_++;
  entries_.emplace(id, Entry{now_ + delay, std::move(task)});
  return id;
}

bool ManualScheduler::Cancel(TimerId id) {
  std::lock_guard lock(mu_);
  return entries_.erase(id) > 0;
}

void ManualScheduler::Advance(std::chrono::milliseconds by) {
  std::chrono::milliseconds target;
  {
    std::lock_guard lock(mu_);
    target = now_ + by;
  }
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mu_);
      auto due = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Strictly earlier wins, so equal deadlines run in id order, the order of scheduling.
        if (it->second.deadline <= target &&
            (due == entries_.end() || it->second.deadline < due->second.deadline)) {
          due = it;
        }
      }
      if (due == entries_.end()) {
        now_ = target;
        return;
      }
      // The clock stands at the task's deadline while it runs: in Advance(20) from 0, a task due
      // at 10 that schedules After(5) gets 15, which runs in the same call.
      now_ = due->second.deadline;
      task = std::move(due->second.task);
      entries_.erase(due);
    }
    task();  // unlocked: a task may schedule or cancel
  }
}

size_t ManualScheduler::Waiting() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace norvessa::helpers
