#include "modules/sync/blobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace norvessa::sync {
namespace {

// An upload whose push fails every time it is tried is passed over for 1, 2, 4 ... rounds,
// never more than 64; one that goes through, or leaves the pending list, waits no more.
TEST(BlobBackoff, AFailingUploadIsPassedOverForDoublingRoundsUpTo64) {
  BlobBackoff waits;
  const std::set<std::string, std::less<>> pending{"gone", "fine"};
  std::vector<int> tried;
  for (int round = 1; round <= 200; ++round) {
    waits.BeginRound(pending);
    EXPECT_FALSE(waits.Waiting("fine"));
    if (!waits.Waiting("gone")) {
      tried.push_back(round);
      waits.Failed("gone");
    }
  }
  EXPECT_EQ(tried, (std::vector<int>{1, 3, 6, 11, 20, 37, 70, 135, 200}));

  waits.BeginRound(pending);
  ASSERT_TRUE(waits.Waiting("gone"));
  waits.Sent("gone");
  EXPECT_FALSE(waits.Waiting("gone"));

  waits.Failed("gone");
  waits.Failed("gone");
  waits.BeginRound(pending);
  ASSERT_TRUE(waits.Waiting("gone"));
  waits.BeginRound({"fine"});  // marked synced elsewhere, or removed
  waits.BeginRound(pending);
  EXPECT_FALSE(waits.Waiting("gone")) << "forgotten once it left the pending list";
}

TEST(SharedFetches, ConcurrentFetchesOfOneNameRunOnceAndShareTheAnswer) {
  SharedFetches fetches;
  std::atomic<int> runs{0};
  std::latch started(1), release(1);
  std::vector<std::jthread> waiters;
  std::atomic<int> fetched{0};
  std::jthread first([&] {
    bool ok = fetches.Run("a.png", [&] {
      ++runs;
      started.count_down();
      release.wait();
      return true;
    });
    if (ok) ++fetched;
  });
  started.wait();
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (fetches.Run("a.png", [&] { return ++runs, false; })) ++fetched;
    });
  }
  // Another name is not held up by the one in flight.
  EXPECT_FALSE(fetches.Run("b.png", [&] { return false; }));
  while (fetches.Waiting("a.png") < 3) std::this_thread::yield();
  release.count_down();
  first.join();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(fetched, 4);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(fetches.Waiting("a.png"), 0);
  // The next fetch of the name runs again.
  EXPECT_FALSE(fetches.Run("a.png", [] { return false; }));
}

}  // namespace
}  // namespace norvessa::sync
