// The engine's loop on the manual timer: when rounds start after the start, after rounds
// that succeeded or failed, and after wake-ups, as a table of scripted runs.

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "modules/sync/engine.h"

namespace norvessa::sync {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One scripted run: what the rounds return, when wake-ups come, and the start times that must
// result, all counted from the start of the manual clock.
struct LoopCase {
  const char* name;
  EngineWaits waits;
  std::vector<bool> outcomes;       // of the rounds in order; true past the end
  std::vector<milliseconds> wakes;  // a wake-up at each of these times
  milliseconds until;               // the run ends here
  std::vector<milliseconds> rounds;  // expected starts
  // Runs inside a round (its index from 0), on the loop's thread.
  std::function<void(ManualWakeTimer&, std::size_t)> during = {};
};

std::vector<milliseconds> Seconds(std::initializer_list<double> s) {
  std::vector<milliseconds> out;
  // Fractions are allowed so that a case can name times such as 7.5 s; the cast drops anything
  // below a millisecond.
  for (double v : s) out.push_back(milliseconds(static_cast<long long>(v * 1000)));
  return out;
}

// Runs the real RunLoop on its own thread while this thread moves the manual clock from one
// wake-up to the next and then to the end. The list of starts is written by the loop's thread and
// read here only after the join.
std::vector<milliseconds> Play(const LoopCase& c) {
  auto timer = std::make_shared<ManualWakeTimer>();
  std::vector<milliseconds> starts;
  std::jthread loop([&](std::stop_token stop) {
    RunLoop(*timer, c.waits, stop, [&] {
      const std::size_t i = starts.size();
      // Noted before the during hook runs, so a hook that advances the clock lengthens the round
      // without shifting its recorded start.
      starts.push_back(ManualWakeTimer::Since(timer->Now()));
      if (c.during) c.during(*timer, i);
      return i < c.outcomes.size() ? c.outcomes[i] : true;
    });
  });
  for (auto at : c.wakes) {
    timer->RunUntil(ManualWakeTimer::At(at));
    timer->Signal();
  }
  timer->RunUntil(ManualWakeTimer::At(c.until));
  loop.request_stop();
  // Must come before the return, as the loop's thread writes to the list being returned.
  loop.join();
  return starts;
}

TEST(EngineLoop, RoundsComeAtTheTimesOfTheRhythm) {
  // The seven failures fall at 20, 60, 140, 300, 620, 1260 and 2460 s. The eighth round, at 3660
  // s, is past the end of the list and so succeeds, which brings the next one 20 s later, at 3680
  // s.
  const std::vector<bool> seven_failures(7, false);
  std::vector<milliseconds> every_second;
  // Each signal moves the deadline to 2 s after itself, always beyond the next signal, so nothing
  // fires until the last one at 60 s has had its 2 s.
  for (int s = 1; s <= 60; ++s) every_second.push_back(seconds(s));
  const std::vector<LoopCase> cases = {
      {"a quiet station: every 20 s from the start", {}, {}, {}, seconds(65),
       Seconds({20, 40, 60})},
      {"a wake-up before the first round brings it to 2 s", {}, {}, Seconds({0}), seconds(30),
       Seconds({2, 22})},
      {"back-off 40, 80 ... 1200, 1200 and back to 20 after a success", {}, seven_failures, {},
       seconds(3690), Seconds({20, 60, 140, 300, 620, 1260, 2460, 3660, 3680})},
      {"a wake-up during a 640 s wait gives 2 s; a failure then waits 1200 s", {},
       std::vector<bool>(6, false), Seconds({700}), seconds(1910),
       Seconds({20, 60, 140, 300, 620, 702, 1902})},
      {"a wake-up during a round: the next round 2 s after its end", {}, {}, {}, seconds(50),
       Seconds({20, 27, 47}),
       [](ManualWakeTimer& t, std::size_t i) {
         if (i == 0) {
           // The signal stays pending until the round ends at 25 s. The loop first sets 45 s, then
           // takes the signal and replaces that with 27 s.
           t.Signal();
           t.Advance(seconds(5));
         }
       }},
      {"a failed round woken early keeps its failure count", {}, {false, false}, Seconds({30}),
       seconds(120), Seconds({20, 32, 112})},
      {"a minute of wake-ups each second: one round 2 s after the last", {}, {}, every_second,
       seconds(85), Seconds({62, 82})},
      {"a long round: the wait counts from its end", {}, {}, {}, seconds(70),
       Seconds({20, 70}),
       [](ManualWakeTimer& t, std::size_t i) {
         // The round lasts from 20 to 50 s, so the next starts at 70 s and not at 40 s.
         if (i == 0) t.Advance(seconds(30));
       }},
      {"the test setting divides every wait by 20", EngineWaits{}.DividedBy(20),
       {false, false, true}, Seconds({7.5}), seconds(11), Seconds({1, 3, 7, 7.6, 8.6, 9.6, 10.6})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Play(c), c.rounds) << c.name;
  }
}

TEST(EngineLoop, BackOffWaitsByFailureCount) {
  const EngineWaits w;
  // The sixth doubling is the first to pass the ceiling, 1280 s against 1200 s. The entry for 40
  // shows that the wait stays there however long the failures go on.
  const std::vector<std::pair<int, long long>> table = {
      {0, 20}, {1, 40}, {2, 80}, {3, 160}, {4, 320}, {5, 640}, {6, 1200}, {7, 1200}, {40, 1200}};
  for (auto [failures, secs] : table) {
    EXPECT_EQ(w.After(failures), seconds(secs)) << failures;
  }
}

TEST(EngineLoop, TheStopEndsAWaitAtOnce) {
  auto timer = std::make_shared<ManualWakeTimer>();
  int rounds = 0;
  std::jthread loop([&](std::stop_token stop) {
    RunLoop(*timer, EngineWaits{}, stop, [&] {
      ++rounds;
      return true;
    });
  });
  // Half of the first 20 s wait, so no round is due yet when the stop comes.
  timer->RunUntil(ManualWakeTimer::At(seconds(10)));
  loop.request_stop();
  loop.join();  // returns without the clock moving on
  EXPECT_EQ(rounds, 0);
  EXPECT_EQ(ManualWakeTimer::Since(timer->Now()), seconds(10));
}

TEST(EngineLoop, TheTestSettingIsReadOnlyWhenItIsOne) {
  EXPECT_EQ(WaitsFromSetting(std::nullopt), EngineWaits{});
  EXPECT_EQ(WaitsFromSetting("1"), EngineWaits{}.DividedBy(20));
  // The comparison is exact: an empty value and a 1 with a leading space are ignored like any
  // other text.
  for (const char* other : {"", "0", "yes", "20", " 1"}) {
    EXPECT_EQ(WaitsFromSetting(std::string(other)), EngineWaits{}) << other;
  }
  // 2000 ms divided by 20. Checked as a plain number because the comparison above uses DividedBy
  // on both sides.
  EXPECT_EQ(EngineWaits{}.DividedBy(20).after_wake, milliseconds(100));
}

}  // namespace
}  // namespace norvessa::sync
