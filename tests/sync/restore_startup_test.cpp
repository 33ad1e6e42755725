// The App's start after a restore from a bundle, against the real cloud service: with the
// marker beside the database, "post-restore reconciliation" runs and ends before "sync
// engine" starts; a success removes the marker, a failure keeps it and sync starts anyway;
// the marker's kind of restore decides the reconcile flag, and one that does not read
// counts as a recovery from another computer.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/open.h"
#include "modules/backup/restore_apply.h"
#include "modules/sync/kinds/kinds.h"
#include "modules/sync/push_confirm.h"
#include "modules/sync/wake_timer.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAt = "2026-03-02T09:00:00.000Z";

// What the App started, in order, and what held when the engine started.
struct StartLog {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> tasks;
  bool marker_at_engine_start = false;
  bool restore_running_at_engine_start = false;
  std::string deletions_cursor_at_engine_start;
  bool engine_started = false;
};

// One warning entry of the log, as "msg: error".
class Warnings {
 public:
  Warnings() {
    prev_ = log::SetEntrySink([this](log::Level level, std::string_view msg,
                                     std::vector<log::Field> fields) {
      if (level != log::Level::kWarn) return;
      std::string line(msg);
      for (const auto& f : fields) {
        if (f.key == "error") line += ": " + f.value.get<std::string>();
      }
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(line));
    });
  }
  ~Warnings() { log::SetEntrySink(prev_); }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  log::EntrySink prev_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class RestoreAtStartup : public backend::testing::AppFixture {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    AppFixture::SetUp();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    // The station's run-time cloud settings name this service.
    setenv("NORVESSA_CLOUD_CA_FILE", service_->ca_file().c_str(), 1);
    setenv("NORVESSA_CLOUD_PUBLIC_KEY", service_->public_key().c_str(), 1);
    options_.sync_timer = std::make_shared<sync::ManualWakeTimer>();
    options_.task_started = [this](std::string_view name) {
      std::lock_guard lock(log_.mu);
      log_.tasks.emplace_back(name);
      if (name == "sync engine") {
        log_.marker_at_engine_start = fs::exists(Marker());
        log_.restore_running_at_engine_start = app_ && app_->restore().Running();
        auto cursor = models::QueryOne<std::string>(
            db_->pool(), "SELECT coalesce(last_pulled_at, '') FROM sync_state "
                         "WHERE entity_type = 'sync_deletions'");
        log_.deletions_cursor_at_engine_start = cursor ? *cursor : "none";
        log_.engine_started = true;
        log_.cv.notify_all();
      }
    };
  }
  void TearDown() override {
    if (app_) app_->StopTasks();
    app_.reset();
    unsetenv("NORVESSA_CLOUD_CA_FILE");
    unsetenv("NORVESSA_CLOUD_PUBLIC_KEY");
  }

  fs::path Marker() const {
    return options_.data_dir / (std::string(database::kDatabaseFileName) +
                                std::string(backup::kMarkerSuffix));
  }

  void MakeStation(bool credentials) {
    auto app = backend::NewApp(db_->pool(), "1.0.17",
                               "https://localhost:" + std::to_string(service_->port()), options_);
    ASSERT_TRUE(app) << app.error().message;
    app_ = std::move(*app);
    if (credentials) {
      ASSERT_TRUE(app_->storage().SetSecret("account_id", account_.id));
      ASSERT_TRUE(app_->storage().SetSecret("api_key", account_.api_key));
    }
  }

  // Starts the App and waits until the engine has started.
  void Start() {
    ctx_.set_app(app_.get());
    app_->Startup(ctx_);
    std::unique_lock lock(log_.mu);
    ASSERT_TRUE(log_.cv.wait_for(lock, std::chrono::seconds(120), [&] { return log_.engine_started; }))
        << "the sync engine never started";
  }

  // The tasks among the two that order the start.
  std::vector<std::string> OrderedTasks() {
    std::lock_guard lock(log_.mu);
    std::vector<std::string> out;
    for (const auto& t : log_.tasks) {
      if (t == "post-restore reconciliation" || t == "sync engine") out.push_back(t);
    }
    return out;
  }

  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  backend::testing::FakeContext ctx_;
  StartLog log_;
};

const std::vector<std::string> kReconcileThenSync = {"post-restore reconciliation",
                                                      "sync engine"};

TEST_F(RestoreAtStartup, WithoutAMarkerTheEngineStartsAtOnce) {
  MakeStation(true);
  Start();
  EXPECT_EQ(OrderedTasks(), std::vector<std::string>{"sync engine"});
}

TEST_F(RestoreAtStartup, ASuccessfulReconciliationRemovesTheMarkerBeforeSyncStarts) {
  MakeStation(true);
  ASSERT_TRUE(WriteFileAtomic(Marker(), R"({"crossDeviceRecovery":false,"at":"1"})", 0600));
  Start();
  EXPECT_EQ(OrderedTasks(), kReconcileThenSync);
  EXPECT_FALSE(log_.marker_at_engine_start);
  EXPECT_FALSE(log_.restore_running_at_engine_start);
  EXPECT_EQ(app_->restore().status().stage, "done");
}

// The restored database lacks the removals made after its bundle: the deletion records' pull
// cursor is back at the epoch before the engine's first round, for a restore of this station's
// bundle and for a recovery from another computer alike; without a marker it is left alone.
TEST_F(RestoreAtStartup, TheDeletionRecordsArePulledAgainAfterARestore) {
  struct Case {
    std::string name, marker, cursor;
  };
  const std::vector<Case> cases = {
      {"no marker", "", "2026-05-01T00:00:00.000Z"},
      {"a restore of this station's bundle", R"({"crossDeviceRecovery":false,"at":"1"})",
       std::string(sync::kZeroCursor)},
      {"a recovery from another computer", R"({"crossDeviceRecovery":true,"at":"1"})",
       std::string(sync::kZeroCursor)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO sync_state (entity_type, last_pulled_at) VALUES "
                             "('sync_deletions', '2026-05-01T00:00:00.000Z') ON CONFLICT "
                             "(entity_type) DO UPDATE SET last_pulled_at = excluded.last_pulled_at"));
    if (!c.marker.empty()) {
      ASSERT_TRUE(WriteFileAtomic(Marker(), c.marker, 0600));
    }
    {
      std::lock_guard lock(log_.mu);
      log_.engine_started = false;
    }
    MakeStation(true);
    Start();
    EXPECT_EQ(log_.deletions_cursor_at_engine_start, c.cursor);
    app_->StopTasks();
    app_.reset();
  }
}

TEST_F(RestoreAtStartup, AFailedReconciliationKeepsTheMarkerAndSyncStillStarts) {
  Warnings warnings;
  MakeStation(false);
  ASSERT_TRUE(WriteFileAtomic(Marker(), R"({"crossDeviceRecovery":false,"at":"1"})", 0600));
  Start();
  EXPECT_EQ(OrderedTasks(), kReconcileThenSync);
  EXPECT_TRUE(log_.marker_at_engine_start);
  EXPECT_TRUE(fs::exists(Marker()));
  EXPECT_EQ(warnings.Take(),
            std::vector<std::string>{"post-restore cloud reconciliation failed, will retry next "
                                     "launch: account credentials are missing"});
}

// The cloud holds a patient the restored database holds with the same time and other
// content: only reconcile mode records it, and only a readable marker of a local restore
// asks for reconcile mode.
TEST_F(RestoreAtStartup, TheMarkerDecidesTheReconcileFlag) {
  struct Case {
    std::string name, marker;
    std::string conflicts;
  };
  const std::vector<Case> cases = {
      {"a restore of this station's bundle", R"({"crossDeviceRecovery":false,"at":"1"})", "1"},
      {"a recovery from another computer", R"({"crossDeviceRecovery":true,"at":"1"})", "0"},
      {"a marker that is not JSON", "half a marker", "0"},
  };
  EngineStation::Options o;
  o.installation_id = "inst-other";
  o.kinds = [](sync::KindRegistry& kinds) { ASSERT_TRUE(sync::RegisterKinds(kinds)); };
  auto other = EngineStation::Start(*service_, account_, o);
  ASSERT_TRUE(other) << other.error().message;
  ASSERT_TRUE((*other)->Exec(fmt::format(
      "INSERT INTO patients (uuid, first_name, created_at, updated_at) VALUES "
      "('pat-1', 'Yasmine', '{0}', '{0}')",
      kAt)));
  ASSERT_TRUE((*other)->engine().tick());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (app_) app_->StopTasks();
    app_.reset();
    AppFixture::SetUp();
    log_.engine_started = false;
    log_.tasks.clear();
    MakeStation(true);
    ASSERT_TRUE(db_->Exec(fmt::format(
        "INSERT INTO patients (uuid, first_name, created_at, updated_at) VALUES "
        "('pat-1', 'Amina', '{0}', '{0}')",
        kAt)));
    ASSERT_TRUE(WriteFileAtomic(Marker(), c.marker, 0600));
    Start();
    EXPECT_EQ(OrderedTasks(), kReconcileThenSync);
    EXPECT_FALSE(fs::exists(Marker()));
    auto count = models::QueryOne<std::int64_t>(db_->pool(), "SELECT count(*) FROM sync_conflicts");
    ASSERT_TRUE(count) << count.error().message;
    EXPECT_EQ(std::to_string(*count), c.conflicts);
    auto name = models::QueryOne<std::string>(db_->pool(),
                                              "SELECT first_name FROM patients WHERE uuid = 'pat-1'");
    EXPECT_EQ(name.value_or(""), "Amina") << "an equal time keeps the local copy";
  }
}

}  // namespace
}  // namespace norvessa::testing
