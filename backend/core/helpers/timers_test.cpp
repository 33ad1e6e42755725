/*
 * Tests both schedulers: the threaded one with real delays and promises that signal completion,
 * the manual one with exact steps.
 */
#include "core/helpers/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace norvessa::helpers {
namespace {

using std::chrono::milliseconds;

TEST(TimerThread, RunsDueTaskAndNeverACancelledOne) {
  TimerThread timers;
  std::atomic<int> cancelled_runs{0};
  auto cancelled = timers.After(milliseconds(30), [&] { ++cancelled_runs; });
  EXPECT_TRUE(timers.Cancel(cancelled));
  EXPECT_FALSE(timers.Cancel(cancelled));

  // Scheduled later than the cancelled task: once it has run, the cancelled one was due.
  std::promise<void> ran;
  timers.After(milliseconds(60), [&] { ran.set_value(); });
  // The ten seconds only bound a stuck run; the wait ends as soon as the 60 ms task has run.
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(cancelled_runs.load(), 0);
}

TEST(TimerThread, EarlierDeadlineScheduledLaterRunsFirst) {
  TimerThread timers;
  std::mutex mu;
  std::vector<std::string> order;
  std::promise<void> done;
  // Scheduling order and deadline order are opposed here, so the result shows that the deadline
  // decides.
  timers.After(milliseconds(400), [&] {
    std::lock_guard lock(mu);
    order.push_back("late");
    done.set_value();
  });
  timers.After(milliseconds(1), [&] {
    std::lock_guard lock(mu);
    order.push_back("early");
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
}

TEST(TimerThread, DestroyedWithWaitingTasksDoesNotRunThem) {
  std::atomic<int> runs{0};
  {
    // The inner scope destroys the timer thread before runs is read. With a ten-minute delay, the
    // test also shows that destruction does not wait for the deadline.
    TimerThread timers;
    timers.After(std::chrono::minutes(10), [&] { ++runs; });
  }
  EXPECT_EQ(runs.load(), 0);
}

TEST(ManualScheduler, RunsTasksAsTimeIsAdvanced) {
  ManualScheduler s;
  std::vector<int> ran;
  s.After(milliseconds(20), [&] { ran.push_back(20); });
  s.After(milliseconds(10), [&] { ran.push_back(10); });
  auto third = s.After(milliseconds(15), [&] { ran.push_back(15); });
  EXPECT_TRUE(s.Cancel(third));
  // 9 ms stops short of the first task; 11 more reach exactly 20, so a task due on the target runs
  // too, and 10 comes before 20 though it was scheduled after it.
  s.Advance(milliseconds(9));
  EXPECT_TRUE(ran.empty());
  s.Advance(milliseconds(11));
  EXPECT_EQ(ran, (std::vector<int>{10, 20}));
  EXPECT_EQ(s.Waiting(), 0u);
}

}  // namespace
}  // namespace norvessa::helpers
