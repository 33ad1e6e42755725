/*
 * Tests the single-instance lock, the show listener and the restart helper with real files,
 * loopback sockets and processes. The base fixture gives each test its own lock path and port and
 * joins the listener threads at the end, so a test has to close its listener first. The restart
 * fixture adds a shell script in place of the program; it writes to a marker file whether the lock
 * was free, and the tests poll that file because the relaunched process runs detached.
 */
#include "modules/singleinstance/singleinstance.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/files.h"

namespace norvessa::singleinstance {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A loopback port that was free a moment ago, so tests do not need the fixed port.
std::uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind pick a free one; getsockname then reports which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The thread's copy of the body holds a shared_ptr to the listener, so dropping the test's own
// pointer does not end the accept loop.
TaskStarter ThreadStarter(std::vector<std::thread>& threads) {
  return [&threads](std::string, std::function<void()> body) { threads.emplace_back(body); };
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateTempDir("nv-single").value();
    // AcquireOrNotify keeps its descriptor open until the process ends, so a path shared between
    // tests would still be locked for the next one.
    options_.lock_path = dir_ / kLockFileName;
    options_.port = FreePort();
  }
  void TearDown() override {
    for (auto& t : threads_) t.join();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  Options options_;
  std::vector<std::thread> threads_;
};

TEST_F(SingleInstanceTest, SecondStartNotifiesAndIsRefused) {
  std::atomic<int> shows{0};
  std::promise<void> shown;
  ASSERT_TRUE(AcquireOrNotify(options_));
  // The counter protects the promise, since a second set_value would throw.
  auto listener = Listen([&] { if (++shows == 1) shown.set_value(); }, ThreadStarter(threads_),
                         options_);
  ASSERT_NE(listener, nullptr);
  // flock conflicts between two opens even inside one process, so this is a second start.
  EXPECT_FALSE(AcquireOrNotify(options_));
  ASSERT_EQ(shown.get_future().wait_for(5s), std::future_status::ready);
  listener->Close();
}

TEST_F(SingleInstanceTest, BareConnectionAlsoShows) {
  std::promise<void> shown;
  auto listener = Listen([&] { shown.set_value(); }, ThreadStarter(threads_), options_);
  ASSERT_NE(listener, nullptr);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(options_.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Nothing is sent after connecting: Serve closes an accepted connection unread and then runs the
  // action.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
  EXPECT_EQ(shown.get_future().wait_for(5s), std::future_status::ready);
  listener->Close();
}

TEST_F(SingleInstanceTest, TakenPortMeansNoListenerAndNotifyStillReturns) {
  auto first = Listen([] {}, ThreadStarter(threads_), options_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Listen([] {}, ThreadStarter(threads_), options_), nullptr);
  first->Close();
  // Close only shuts the socket down; the accept loop closes it on its way out. Joining here makes
  // sure that has happened before the notification, and clearing keeps TearDown from joining the
  // same thread again, which would throw.
  for (auto& t : threads_) t.join();
  threads_.clear();
  auto start = std::chrono::steady_clock::now();
  NotifyExistingInstance(options_);  // nobody listens: returns quietly and quickly
  // Even a connection attempt that used up its 500 ms limit would stay under this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

class RestartHelperTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    SingleInstanceTest::SetUp();
    marker_ = dir_ / "marker";
    // Stands in for the program: records that it ran and whether it could take the lock.
    fs::path script = dir_ / "program.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "if flock -n '" << options_.lock_path.string() << "' true; then\n"
                          << "  echo acquired >> '" << marker_.string() << "'\n"
                          << "else\n  echo busy >> '" << marker_.string() << "'\nfi\n";
    fs::permissions(script, fs::perms::owner_all);
    options_.executable = script;
  }
  std::string WaitForMarker(std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto text = ReadFile(marker_);
      // The script ends its line with a newline, so a file without one is still being written.
      if (text && !text->empty() && text->back() == '\n') return *text;
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }
  fs::path marker_;
};

TEST_F(RestartHelperTest, ArgumentTable) {
  struct Case {
    std::vector<std::string> argv;
    bool helper;
  };
  // The helper runs for exactly three arguments with the flag second, even when the id is
  // unusable. "99999999999" does not fit in 32 bits, so parsing fails and nothing is waited for.
  const Case cases[] = {
      {{"norvessa"}, false},
      {{"norvessa", kRestartFlag}, false},
      {{"norvessa", kRestartFlag, "1", "2"}, false},
      {{"norvessa", "--other", "1"}, false},
      {{"norvessa", kRestartFlag, "not-a-number"}, true},
      {{"norvessa", kRestartFlag, "99999999999"}, true},
      {{"norvessa", kRestartFlag, "4194304"}, true},  // above the kernel's pid range: no wait
  };
  for (const auto& c : cases) {
    // The script appends, so a line left by the previous case would spoil the comparison.
    fs::remove(marker_);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunRestartHelperIfRequested(c.argv, options_), c.helper) << c.argv.size();
    // Far below the default parent wait of 30 s, so passing means that no wait took place.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    if (c.helper) {
      EXPECT_EQ(WaitForMarker(), "acquired\n");
    } else {
      // Gives a script started by mistake some time to leave its marker.
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(fs::exists(marker_));
    }
  }
}

TEST_F(RestartHelperTest, WaitsForTheParentThenTheNewProcessTakesTheLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // The old program: holds the single-instance lock for a while, then ends.
    Options o = options_;
    bool ok = AcquireOrNotify(o);
    char c = ok ? '1' : '0';
    [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
    ::usleep(400 * 1000);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has tried the lock; '1' means it is held before the helper starts.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  ::close(ready[0]);
  ::close(ready[1]);

  // The helper call blocks this thread, so another one reaps the child.
  std::thread reaper([parent] { ::waitpid(parent, nullptr, 0); });
  EXPECT_TRUE(RunRestartHelperIfRequested({"norvessa", kRestartFlag, std::to_string(parent)},
                                          options_));
  // The helper returned only after the old process ended, so the relaunch gets the lock.
  EXPECT_EQ(WaitForMarker(), "acquired\n");
  reaper.join();
}

TEST_F(RestartHelperTest, RelaunchesAnywayAfterTheWaitLimit) {
  options_.parent_wait = 200ms;
  pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::usleep(3 * 1000 * 1000);
    ::_exit(0);
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunRestartHelperIfRequested({"norvessa", kRestartFlag, std::to_string(parent)},
                                          options_));
  auto took = std::chrono::steady_clock::now() - start;
  // The child lives for 3 s and the limit is 200 ms. The lower bound leaves some slack for timing;
  // the upper one shows that the limit ended the wait, not the child's exit.
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 2s);
  // This child never takes the lock, so the script finds it free although the child is still
  // running.
  EXPECT_EQ(WaitForMarker(), "acquired\n");
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
}

TEST_F(RestartHelperTest, StartRestartHelperPassesThisProcess) {
  fs::path args = dir_ / "args";
  fs::path script = dir_ / "record.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$1 $2 $(pwd)\" > '" << args.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  options_.executable = script;
  ASSERT_TRUE(StartRestartHelper(options_));
  std::string got;
  // StartRestartHelper does not wait for the script, so its output is polled for up to 250 x 20 ms
  // = 5 s.
  for (int i = 0; i < 250 && got.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    auto t = ReadFile(args);
    if (t && !t->empty() && t->back() == '\n') got = *t;
  }
  // The last field is the working directory, which the helper sets to the executable's folder.
  EXPECT_EQ(got, fmt::format("{} {} {}\n", kRestartFlag, ::getpid(), dir_.string()));
}

}  // namespace
}  // namespace norvessa::singleinstance
