#pragma once

// A fixed set of threads that run submitted tasks in submission order. Bridge calls run
// here so that a slow bound method (a relay request, a backup) never holds up the thread
// that reads the interface's messages.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvessa::bridge {

// Handlers that touch the database share the connection pool's size.
inline constexpr std::size_t kWorkerPoolSize = 8;

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t size = kWorkerPoolSize);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; false once the pool is shut down (the task is not run). A task that
  // throws is logged and the worker goes on with the next one.
  bool Submit(std::function<void()> task);

  // Refuses new tasks, runs the ones already queued, then joins the workers. Idempotent;
  // must not be called from a task of this pool.
  void Shutdown();

  std::size_t size() const { return size_; }

 private:
  void Run();

  std::size_t size_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace norvessa::bridge
