#include "bridge/worker_pool.h"

#include <exception>
#include <utility>

#include "core/base/log.h"

namespace norvessa::bridge {

WorkerPool::WorkerPool(std::size_t size) : size_(size == 0 ? 1 : size) {
  workers_.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) workers_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

bool WorkerPool::Submit(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  workers_.clear();
}

void WorkerPool::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closed and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      LOG("worker pool: task failed with an exception: {}", e.what());
    } catch (...) {
      LOG("worker pool: task failed with an unknown exception");
    }
  }
}

}  // namespace norvessa::bridge
