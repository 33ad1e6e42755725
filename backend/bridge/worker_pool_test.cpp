#include "bridge/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace norvessa::bridge {
namespace {

TEST(WorkerPoolTest, RunsAsManyTasksAtOnceAsItHasWorkers) {
  WorkerPool pool(4);
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  bool release = false;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pool.Submit([&] {
      std::unique_lock lock(mu);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }));
  }
  {
    std::unique_lock lock(mu);
    // Four tasks that each wait for the others can only all start on four workers.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == 4; }));
    release = true;
  }
  cv.notify_all();
  pool.Shutdown();
}

TEST(WorkerPoolTest, ShutdownRunsQueuedTasksThenRefusesNewOnes) {
  WorkerPool pool(1);
  std::atomic<int> done = 0;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(pool.Submit([&] { ++done; }));
  pool.Shutdown();
  EXPECT_EQ(done, 50);
  EXPECT_FALSE(pool.Submit([&] { ++done; }));
  EXPECT_EQ(done, 50);
}

TEST(WorkerPoolTest, ThrowingTaskDoesNotStopTheWorker) {
  WorkerPool pool(1);
  std::atomic<bool> ran = false;
  ASSERT_TRUE(pool.Submit([] { throw std::runtime_error("task fault"); }));
  ASSERT_TRUE(pool.Submit([&] { ran = true; }));
  pool.Shutdown();
  EXPECT_TRUE(ran);
}

TEST(WorkerPoolTest, DefaultSizeIsEight) { EXPECT_EQ(WorkerPool().size(), 8u); }

}  // namespace
}  // namespace norvessa::bridge
