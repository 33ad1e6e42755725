#pragma once

// A small App for tests: a temporary database and data folder, a fake protector, no
// real machine identifier, no announcer, and a window context that records what the App
// asked of the toolkit.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app.h"
#include "core/database/testing/fixture.h"
#include "platform/dialogs/fake_dialogs.h"
#include "platform/printing/fake_spooler.h"
#include "core/protect/protect.h"

namespace norvessa::backend::testing {

// Records the App's requests. A quit request is answered the way the toolkit answers it:
// BeforeClose decides, and only a `false` ends the run.
class FakeContext : public WindowContext {
 public:
  explicit FakeContext(App* app = nullptr) : app_(app) {}
  void set_app(App* app) { app_ = app; }
  // When set, quit requests are only counted; the test runs BeforeClose itself.
  void set_defer_quit(bool defer) { defer_quit_ = defer; }

  void Show() override { ++shown; }
  void Hide() override { ++hidden; }
  void Quit() override {
    ++quit_requests;
    if (!defer_quit_ && app_ != nullptr && !app_->BeforeClose(*this)) ++ended;
  }
  std::vector<platform::Screen> Screens() override { return screens; }
  void Apply(const platform::WindowPlacement& placement) override {
    std::lock_guard lock(mu_);
    applied.push_back(placement);
  }
  bridge::EventEmitter& Events() override { return events; }
  void StartTray(std::function<void()> quit) override { tray_quit = std::move(quit); }
  std::shared_ptr<platform::Dialogs> Dialogs() override { return dialogs; }

  std::atomic<int> shown{0};
  std::atomic<int> hidden{0};
  std::atomic<int> quit_requests{0};
  std::atomic<int> ended{0};
  std::vector<platform::Screen> screens;
  std::vector<platform::WindowPlacement> applied;
  std::function<void()> tray_quit;
  bridge::EventEmitter events;
  std::shared_ptr<platform::FakeDialogs> dialogs = std::make_shared<platform::FakeDialogs>();

 private:
  App* app_;
  bool defer_quit_ = false;
  std::mutex mu_;
};

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = database::testing::TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    options_.data_dir = db_->dir() / "data";
    options_.protector = &protector_;
    options_.machine_id = [] { return Result<std::string>(Failf("no machine identity here")); };
    options_.instance.port = 0;
    options_.spooler = spooler_;
  }

  void MakeApp() {
    auto app = NewApp(db_->pool(), "1.0.17", "https://cloud.invalid", options_);
    ASSERT_TRUE(app) << app.error().message;
    app_ = std::move(*app);
  }

  std::unique_ptr<database::testing::TestDatabase> db_;
  protect::FakeProtector protector_;
  std::shared_ptr<platform::FakeSpooler> spooler_ = std::make_shared<platform::FakeSpooler>();
  AppOptions options_;
  std::unique_ptr<App> app_;
};

}  // namespace norvessa::backend::testing
