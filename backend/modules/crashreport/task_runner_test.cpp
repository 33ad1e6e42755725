#include "modules/crashreport/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/base/files.h"
#include "modules/logger/logger.h"

namespace norvessa::crashreport {
namespace {

namespace fs = std::filesystem;

class TaskRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tmp = MakePrivateTempDir("task-runner-test");
    ASSERT_TRUE(tmp.has_value());
    dir_ = *tmp;
    ASSERT_TRUE(logger::Init(dir_).has_value());
  }
  void TearDown() override {
    SetCrashHook({});
    logger::Shutdown();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::vector<Json> Entries() {
    logger::Flush();
    std::vector<Json> out;
    auto text = ReadFile(dir_ / "app.log");
    if (!text) return out;
    size_t start = 0;
    while (start < text->size()) {
      size_t nl = text->find('\n', start);
      out.push_back(Json::parse(text->substr(start, nl - start)));
      start = nl + 1;
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(TaskRunnerTest, CrashIsLoggedOnceAndHandedToTheHook) {
  std::vector<std::pair<std::string, std::string>> reported;
  SetCrashHook(
      [&](std::string_view task, std::string_view panic) { reported.emplace_back(task, panic); });
  std::jthread t = RunGuarded(
      "sync engine", [](std::stop_token) { throw std::runtime_error("index out of range"); });
  t.join();

  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);  // "log file opened", then the crash
  EXPECT_EQ(entries[1].dump(-1),
            Json::parse(R"({"level":"error","time":)" + entries[1]["time"].dump() +
                        R"(,"msg":"recovered from a panic in a background task",)"
                        R"("component":"app","task":"sync engine","panic":"index out of range"})")
                .dump(-1));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, "sync engine");
  EXPECT_EQ(reported[0].second, "index out of range");

  // The process goes on: another task runs normally afterwards.
  std::atomic<bool> ran = false;
  RunGuarded("backup scheduler", [&](std::stop_token) { ran = true; }).join();
  EXPECT_TRUE(ran);
}

TEST_F(TaskRunnerTest, NormalReturnLogsNothing) {
  bool hooked = false;
  SetCrashHook([&](std::string_view, std::string_view) { hooked = true; });
  RunGuarded("notification scanner", [](std::stop_token) {}).join();
  EXPECT_EQ(Entries().size(), 1u);
  EXPECT_FALSE(hooked);
}

TEST_F(TaskRunnerTest, NonStandardExceptionAndNoHook) {
  RunGuarded("tray menu", [](std::stop_token) { throw 42; }).join();
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["task"], "tray menu");
  EXPECT_EQ(entries[1]["panic"], "unknown exception");
}

TEST_F(TaskRunnerTest, DestroyingTheThreadStopsTheLoop) {
  std::atomic<bool> stopped = false;
  {
    std::jthread t = RunGuarded("backup scheduler", [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      stopped = true;
    });
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(Entries().size(), 1u);
}

}  // namespace
}  // namespace norvessa::crashreport
