/*
 * Checks the bridge at three depths: the pure functions on tables of lines, the Bridge through a
 * real Logger into memory, and the RepeatTracker on its own. Time is under the tests' control
 * throughout, either through a FakeClock moved by Advance or through time points passed to Admit.
 * The expected entry counts therefore follow from the 120 s window and the pruning threshold, and
 * changing either constant means working the numbers out again.
 */
#include "modules/logger/bridge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/logger/test_support.h"

namespace norvessa::logger {
namespace {

using namespace std::chrono_literals;
using testing::MemoryWriter;

struct ClassifyCase {
  const char* line;
  Level level;
  const char* component;
  const char* message;
};

// Cases run through Classify, so each expects the combined result of splitting, trimming, cutting
// and rating. A change in one of those steps can show up in any of the three expected values.
TEST(ClassifyTest, ComponentLevelAndCuts) {
  const ClassifyCase cases[] = {
      {"[db] applied migration: 001_init", Level::kInfo, "db", "applied migration: 001_init"},
      {"[db] migration already applied: 001_init", Level::kDebug, "db",
       "migration already applied: 001_init"},
      {"[DB]   opened", Level::kInfo, "db", "opened"},
      {"backup: backup catalog reconciliation failed: disk full", Level::kError, "backup",
       "backup catalog reconciliation failed: disk full"},
      {"  \u2713 startup: database opened", Level::kInfo, "startup", "database opened"},
      {"Backup: catalog saved", Level::kInfo, "app", "Backup: catalog saved"},
      // 24 characters is the longest tag; 25 is no tag.
      {"[abcdefghijklmnopqrstuvwx] hello", Level::kInfo, "abcdefghijklmnopqrstuvwx", "hello"},
      {"[abcdefghijklmnopqrstuvwxy] hello", Level::kInfo, "app",
       "[abcdefghijklmnopqrstuvwxy] hello"},
      {"abcdefghijklmnopqrstuvwx: hi", Level::kInfo, "abcdefghijklmnopqrstuvwx", "hi"},
      {"abcdefghijklmnopqrstuvwxy: hi", Level::kInfo, "app", "abcdefghijklmnopqrstuvwxy: hi"},
      {"[] empty tag", Level::kInfo, "app", "[] empty tag"},
      {"sync:no blank after the colon", Level::kInfo, "app", "sync:no blank after the colon"},
      {"plain words", Level::kInfo, "app", "plain words"},
      // Debug words win over the others, warn words over error words.
      {"ws: websocket client error", Level::kDebug, "ws", "websocket client error"},
      {"sync: push failed, will retry", Level::kWarn, "sync", "push failed, will retry"},
      {"update: Didn't find a release", Level::kWarn, "update", "Didn't find a release"},
      {"relay: FATAL", Level::kError, "relay", "FATAL"},
      {"relay: GET https://clinic.example/api/v1/patients?search=Benali%20Amina took 3ms",
       Level::kInfo, "relay", "GET https://clinic.example/api/v1/patients?\u2026 took 3ms"},
      {"relay: url=\"http://10.0.0.2:14678/x?a=1&b=2\" done", Level::kInfo, "relay",
       "url=\"http://10.0.0.2:14678/x?\u2026\" done"},
      {"relay: two http://a/b?c=d and https://e/f?g", Level::kInfo, "relay",
       "two http://a/b?\u2026 and https://e/f?\u2026"},
      {"relay: no query https://e/f and http:// ?x", Level::kInfo, "relay",
       "no query https://e/f and http:// ?x"},
  };
  for (const auto& c : cases) {
    // Adds the input line to a failure's output, as the expectations alone would not tell which
    // case failed.
    SCOPED_TRACE(c.line);
    Classified got = Classify(c.line);
    EXPECT_EQ(got.level, c.level);
    EXPECT_EQ(got.component, c.component);
    EXPECT_EQ(got.message, c.message);
  }
}

// The two accepted forms, then near misses: no blank after the colon, two blanks, leading white
// space, and a word in place of digits.
TEST(IsStackFrameTest, Lines) {
  EXPECT_TRUE(IsStackFrame("\tmain.go:12"));
  EXPECT_TRUE(IsStackFrame("12: norvessa::Run"));
  EXPECT_FALSE(IsStackFrame("12:norvessa"));
  EXPECT_FALSE(IsStackFrame("12:  spaced"));
  EXPECT_FALSE(IsStackFrame(" 12: indented"));
  EXPECT_FALSE(IsStackFrame("startup: ok"));
}

TEST(RedactTest, LongUrlDoesNotExhaustTheStack) {
  // Both halves are long because the matcher has two loops, one up to the '?' and one through the
  // query.
  std::string url = "https://h/" + std::string(200000, 'p') + "?q=" + std::string(200000, 'x');
  EXPECT_EQ(Redact(url), "https://h/" + std::string(200000, 'p') + "?\u2026");
}

// Bridge and Logger share one clock, so Advance moves both the repeat window and the entries' time
// stamps.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : clock_(std::make_shared<FakeClock>(TimePoint{} + std::chrono::hours(24 * 20000))),
        writer_(std::make_shared<MemoryWriter>()),
        bridge_(std::make_shared<Logger>(writer_, clock_)) {}

  std::vector<Json> Entries() const { return writer_->Entries(); }

  // Members are initialised in the order declared, and bridge_ is built from the other two, so it
  // has to stay last.
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<MemoryWriter> writer_;
  Bridge bridge_;
};

TEST_F(BridgeTest, WritesOneEntryWithComponentLast) {
  bridge_.Write("[db] applied migration: 001_init\n");
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["level"], "info");
  EXPECT_EQ(entries[0]["msg"], "applied migration: 001_init");
  EXPECT_EQ(entries[0]["component"], "db");
  // Key order is part of the format: the fields follow level, time and msg, and the bridge passes
  // component as its single field.
  std::vector<std::string> keys;
  for (auto& [k, _] : entries[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "time", "msg", "component"}));
}

TEST_F(BridgeTest, DropsBlankStackAndDebugLinesButObservesThem) {
  std::vector<std::string> seen;
  // The view is copied into a string because it is valid only during the call. bridge_ outlives
  // `seen`, so nothing may be written after the test body ends.
  bridge_.SetObserver([&](std::string_view l) { seen.emplace_back(l); });
  const char* lines[] = {"   \n", "", "\tat frame", "3: goroutine",
                         "[db] migration already applied: 001_init"};
  // These lines fall out at different places: the first four inside Bridge::Write, the last one in
  // Logger::Log, for its debug level.
  for (const char* l : lines) bridge_.Write(l);
  EXPECT_TRUE(Entries().empty());
  // Even the empty line counts, since the observer runs before any check.
  EXPECT_EQ(seen.size(), std::size(lines));
  EXPECT_EQ(seen.back(), "[db] migration already applied: 001_init");
}

TEST_F(BridgeTest, MultiLineWriteStaysOneEntry) {
  // The trailing "\r\n" is stripped, but the inner line feed stays in the message and is escaped
  // in the JSON.
  bridge_.Write("backup: first\nsecond\r\n");
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["msg"], "first\nsecond");
}

TEST_F(BridgeTest, RepeatsAreHeldBackAndCounted) {
  // Writes fall at 0, 5, ... 45 s. The first is written and the other nine are held, all within
  // 120 s of it.
  for (int i = 0; i < 10; ++i) {
    bridge_.Write("sync: round failed: offline");
    clock_->Advance(5s);
  }
  ASSERT_EQ(Entries().size(), 1u);
  // The clock stood at 50 s, so the next write comes at 230 s, well past the window that began at
  // 0.
  clock_->Advance(3min);
  bridge_.Write("sync: round failed: offline");
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["msg"],
            "round failed: offline (9 similar lines not shown in the last 2m0s)");
  // The count restarts after it was reported.
  clock_->Advance(3min);
  // Nothing was held since the previous written line, so the message has no suffix.
  bridge_.Write("sync: round failed: offline");
  EXPECT_EQ(Entries().back()["msg"], "round failed: offline");
}

// The line held at 119 s does not restart the window. At 120 s the difference is no longer below
// kRepeatWindow, which makes this the exact boundary.
TEST_F(BridgeTest, WindowIsMeasuredFromTheLastWrittenLine) {
  bridge_.Write("a: x");
  clock_->Advance(119s);
  bridge_.Write("a: x");  // held
  clock_->Advance(1s);
  bridge_.Write("a: x");  // 120 s after the written one
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["msg"], "x (1 similar lines not shown in the last 2m0s)");
}

// The first two lines share the key text "row <id> quarantined", whatever the case of the hex
// digits, so the second is held. "42" is no UUID and gives a key of its own.
TEST_F(BridgeTest, LinesDifferingInUuidAreRepeats) {
  bridge_.Write("sync: row 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b quarantined");
  bridge_.Write("sync: row 0190A1B2-0000-7E5F-8A9B-ffffffffffff quarantined");
  bridge_.Write("sync: row 42 quarantined");
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The written entry shows the real UUID, which proves the replacement is confined to the key.
  EXPECT_EQ(entries[0]["msg"], "row 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b quarantined");
  EXPECT_EQ(entries[1]["msg"], "row 42 quarantined");
}

TEST_F(BridgeTest, DifferentLevelOrComponentIsAnotherKey) {
  bridge_.Write("a: same");
  bridge_.Write("b: same");
  // The added word raises the level to error and also changes the text, so two parts of the key
  // differ from the first line's.
  bridge_.Write("a: same failed");
  EXPECT_EQ(Entries().size(), 3u);
}

// The first line is admitted by the tracker and then dropped by the logger for its level; the
// second is already held by the tracker. Neither path may produce an entry.
TEST_F(BridgeTest, DebugLinesPassThroughTheTracker) {
  bridge_.Write("[db] migration already applied: 1");
  clock_->Advance(10s);
  bridge_.Write("[db] migration already applied: 1");
  EXPECT_TRUE(Entries().empty());
}

TEST(RepeatTrackerTest, PrunesOnlyQuietExpiredKeys) {
  RepeatTracker tracker;
  TimePoint t0{};
  tracker.Admit("held", t0);
  tracker.Admit("held", t0 + 1s);  // held back once: survives pruning
  // Stops on the map's size, not on a count of keys, because "held" already takes one place: 1023
  // more are added. No scan happens yet, as the last insertion starts at 1023.
  for (size_t i = 0; tracker.size() < kRepeatPruneAt; ++i) {
    tracker.Admit(fmt::format("k{}", i), t0);
  }
  EXPECT_EQ(tracker.size(), kRepeatPruneAt);
  // At 1024 keys this call scans first. The 1023 quiet keys are 121 s old and go, "held" stays for
  // its count, and "new" makes two.
  auto a = tracker.Admit("new", t0 + 121s);  // prunes first
  EXPECT_TRUE(a.write);
  EXPECT_EQ(tracker.size(), 2u);
  // The window still runs from t0, when "held" was last written, so the line is admitted and
  // brings out the count of 1.
  auto h = tracker.Admit("held", t0 + 121s);
  EXPECT_TRUE(h.write);
  EXPECT_EQ(h.held, 1);
}

TEST(RepeatTrackerTest, BurstOfDistinctKeysIsStillPrunedLater) {
  RepeatTracker tracker;
  TimePoint t0{};
  // The threshold doubles twice on the way, from 1024 to 2048 and then to 4096, as neither scan
  // finds an expired key.
  for (int i = 0; i < 3000; ++i) tracker.Admit(fmt::format("old{}", i), t0);
  EXPECT_EQ(tracker.size(), 3000u);  // all within the window: nothing to prune
  // After 1096 new keys the map reaches 4096, and the next call drops the 3000 old ones. The last
  // four insertions bring the remaining 1096 to 1100.
  for (int i = 0; i < 1100; ++i) {
    EXPECT_TRUE(tracker.Admit(fmt::format("new{}", i), t0 + 121s).write);
  }
  EXPECT_EQ(tracker.size(), 1100u);  // the expired keys went
  // A key that was pruned is written like one that was kept: nothing held back.
  auto again = tracker.Admit("old1", t0 + 200s);
  EXPECT_TRUE(again.write);
  EXPECT_EQ(again.held, 0);
}

}  // namespace
}  // namespace norvessa::logger
