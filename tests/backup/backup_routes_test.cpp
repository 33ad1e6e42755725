/*
 * Drives the backup routes of a running test server over HTTP and checks the status code, the JSON
 * envelope and what is left on disk. The fixture starts a server harness and builds a backup
 * module on the harness's database pool; the two meet only through hooks set on the server's
 * manager, so a test decides which routes have something behind them. Hooks must be set before the
 * request that needs them, and a test may set its own to watch what reaches them. The last test
 * makes a request block on purpose, with a fake clock and a second connection, so its steps depend
 * on their order.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/security/security.h"
#include "modules/backup/catalog.h"
#include "modules/backup/module.h"
#include "core/protect/protect.h"
#include "platform/dialogs/fake_dialogs.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {
namespace fs = std::filesystem;

class BackupRoutesTest : public ::testing::Test {
 protected:
  // The order matters: the harness gives the folders and the pool, the environment then points at
  // a private home, and the module is built last so that it starts under that home. GTEST_SKIP and
  // a failed ASSERT both return from here, leaving h_ or module_ null; the test body does not run
  // then.
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    auto made = ServerHarness::Create();
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    // The station key is kept in the user's data folder: a private one per test.
    const fs::path home = h_->data_dir() / "home";
    ASSERT_TRUE(EnsureDir(home / "data" / "norvessa"));
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    data_dir_ = h_->data_dir() / "station";
    ASSERT_TRUE(EnsureDir(data_dir_));
    backup::ModuleOptions options;
    options.protector = &protector_;
    options.station_name = "reception-pc";
    // The callback asks the manager when it is called, not now, and an error from that question
    // counts as "not running".
    module_ = backup::NewModule(h_->db().pool(), data_dir_, "1.0.17", nullptr,
                                [this] { return h_->manager().IsServerRunning().value_or(false); },
                                options);
  }

  // The lambdas capture the fixture and read module_ at call time, so a test may replace module_
  // afterwards and the hooks follow. The hook that makes a transferable backup is not set here; a
  // test that needs it sets it itself.
  void SetModuleHooks() {
    h_->manager().SetBackupRunner([this] { return jsonrec::ToJson(module_->RunBackupNow()); });
    h_->manager().SetBackupHistoryLister(
        [this] { return jsonrec::ToJson(module_->ListBackupRuns()); });
    h_->manager().SetNagDaysGetter(
        [this] { return jsonrec::ToJson(module_->GetTransferableBackupNagDays()); });
    h_->manager().SetNagDaysSetter([this](const std::string& token, std::int64_t days) {
      return jsonrec::ToJson(module_->SetTransferableBackupNagDays(token, days));
    });
  }

  // Members are destroyed in reverse order: module_ goes first, while the protector it was given
  // by pointer and the harness that owns its pool still exist. Keep module_ below both.
  std::unique_ptr<ServerHarness> h_;
  protect::FakeProtector protector_;
  std::string station_;
  fs::path data_dir_;
  std::unique_ptr<backup::Module> module_;
};

struct Route {
  const char* method;
  const char* path;
  const char* body;
};
// The JSON bodies have the right fields and types, so a 503 in the test below cannot be hidden by
// a 400 for a bad body.
const std::vector<Route> kRoutes = {
    {"POST", "/api/v1/backup/run", ""},
    {"POST", "/api/v1/backup/transferable", R"({"password":"x"})"},
    {"GET", "/api/v1/backup/runs", ""},
    {"GET", "/api/v1/backup/nag-days", ""},
    {"POST", "/api/v1/backup/nag-days", R"({"days":30})"},
};

TEST_F(BackupRoutesTest, EveryRouteAnswers503UntilItsHookIsSet) {
  const std::string employee = h_->Employee("assistant").token;
  for (const Route& r : kRoutes) {
    SCOPED_TRACE(r.path);
    // Both tokens are valid, which leaves the unset hook as the reason for the refusal.
    Response res = h_->As(r.method, r.path, station_, employee, r.body);
    EXPECT_EQ(res.status, 503);
    // Compares the whole object, so an extra field in the envelope fails the test too.
    EXPECT_EQ(res.json(),
              (Json{{"success", false}, {"error", "Backups aren't available on this server yet"}}));
  }
}

TEST_F(BackupRoutesTest, RoutesNeedTheStationAndAnEmployee) {
  SetModuleHooks();
  const std::string employee = h_->Employee("doctor").token;
  // One request lacks the station token, the next one the employee token. The hooks are set, so
  // the 401 comes from the guard and not from a route with nothing behind it.
  EXPECT_EQ(h_->As("POST", "/api/v1/backup/run", "", employee).status, 401);
  EXPECT_EQ(h_->As("GET", "/api/v1/backup/runs", station_, "").status, 401);
  // The refused POST must not have started a backup. is_empty throws on a missing folder, so the
  // folder has to exist before any backup was made.
  EXPECT_TRUE(fs::is_empty(module_->backupDir()));
}

TEST_F(BackupRoutesTest, AnyEmployeeRunsAndListsTheServerStationsBackups) {
  SetModuleHooks();
  std::vector<std::string> made;
  for (const char* role : {"admin", "doctor", "assistant"}) {
    SCOPED_TRACE(role);
    const std::string employee = h_->Employee(role).token;
    Response run = h_->As("POST", "/api/v1/backup/run", station_, employee);
    ASSERT_EQ(run.status, 200) << run.body;
    const Json answer = run.json();
    ASSERT_EQ(answer["success"], true) << run.body;
    EXPECT_EQ(answer["message"], "Backup completed successfully");
    EXPECT_EQ(answer["data"]["kind"], "manual");
    EXPECT_EQ(answer["data"]["stationName"], "reception-pc");
    // Kept across the roles: at the second role made holds two uuids, and the list must have two
    // entries although another employee made the first.
    made.push_back(answer["data"]["uuid"]);

    Response runs = h_->As("GET", "/api/v1/backup/runs", station_, employee);
    ASSERT_EQ(runs.status, 200);
    const Json list = runs.json();
    EXPECT_EQ(list["message"], "Backup history retrieved successfully");
    ASSERT_EQ(list["data"].size(), made.size());
    EXPECT_EQ(list["data"][0]["uuid"], made.back());  // newest first
  }
}

TEST_F(BackupRoutesTest, AStationWhoseServerIsNotRunningRefusesInTheEnvelope) {
  // The hook answers for the station it runs on; a stopped server makes it a client.
  SetModuleHooks();
  backup::ModuleOptions options;
  options.protector = &protector_;
  // The new module is built before the assignment destroys the old one, so for a moment both exist
  // on the same data folder.
  module_ = backup::NewModule(h_->db().pool(), data_dir_, "1.0.17", nullptr,
                              [] { return false; }, options);
  Response run = h_->As("POST", "/api/v1/backup/run", station_, h_->Employee("admin").token);
  // A refusal by the module travels as success false in a 200 answer; other codes are for requests
  // that do not get as far as the hook.
  ASSERT_EQ(run.status, 200);
  EXPECT_EQ(run.json()["success"], false);
  EXPECT_EQ(run.json()["error"], "not running as the clinic's server");
}

TEST_F(BackupRoutesTest, ABodyThatDoesNotBindIsRefusedAndNothingRuns) {
  int calls = 0;
  std::string seen;
  // Both hooks share calls and seen: the counter proves that a refused body reached neither, and
  // seen shows the exact arguments of the latest call.
  h_->manager().SetTransferableBackupMaker([&](const std::string& token, const std::string& pw) {
    ++calls;
    seen = token + "|" + pw;
    return Json{{"success", false}, {"message", "Incorrect password"}};
  });
  h_->manager().SetNagDaysSetter([&](const std::string& token, std::int64_t days) {
    ++calls;
    seen = token + "|" + std::to_string(days);
    return Json{{"success", true}, {"data", days}};
  });
  const std::string employee = h_->Employee("admin").token;
  struct Case {
    const char* path;
    const char* body;
  };
  // The bodies are, in order, JSON that is cut off, a number where text belongs, text where a
  // number belongs, and an array where an object belongs.
  for (const Case& c : std::vector<Case>{{"/api/v1/backup/transferable", "{"},
                                         {"/api/v1/backup/transferable", R"({"password":7})"},
                                         {"/api/v1/backup/nag-days", R"({"days":"thirty"})"},
                                         {"/api/v1/backup/nag-days", "[]"}}) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    Response res = h_->As("POST", c.path, station_, employee, c.body);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.json()["success"], false);
    EXPECT_FALSE(res.json()["error"].get<std::string>().empty());
  }
  EXPECT_EQ(calls, 0);

  // A body that binds reaches the hook with the employee's token; a failed envelope is 200.
  Response res = h_->As("POST", "/api/v1/backup/transferable", station_, employee,
                        R"({"password":"wrong"})");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.json()["success"], false);
  EXPECT_EQ(seen, employee + "|wrong");
  res = h_->As("POST", "/api/v1/backup/nag-days", station_, employee, R"({"days":45})");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(seen, employee + "|45");
}

TEST_F(BackupRoutesTest, OnlyAnAdministratorSetsTheReminderPeriodWithinAYear) {
  SetModuleHooks();
  const std::string admin = h_->Employee("admin").token;
  // The token is issued while the account is active and the account is switched off afterwards, so
  // what gets refused is a token that was once good.
  auto gone = h_->Employee("admin");
  ASSERT_TRUE(h_->db().Exec("UPDATE employees SET is_active = 0 WHERE uuid = '" + gone.uuid + "'"));
  struct Case {
    const char* name;
    std::string token;
    std::int64_t days;
    bool success;
    std::string message;
    std::string error;  // empty: not compared
  };
  // The first three rows ask for 10 days, a valid period, so only the caller can be the reason for
  // a refusal. The administrator's rows try both edges: 0 and 366 fail, 1 and 365 pass.
  const std::vector<Case> cases = {
      {"a manager", h_->Employee("manager").token, 10, false, "Admin role required", "forbidden"},
      {"a doctor", h_->Employee("doctor").token, 10, false, "Admin role required", "forbidden"},
      {"a deactivated administrator", gone.token, 10, false,
       "Employee authentication required", ""},
      {"0 days", admin, 0, false, "Choose a period between 1 and 365 days",
       "invalid nag period: 0"},
      {"366 days", admin, 366, false, "Choose a period between 1 and 365 days",
       "invalid nag period: 366"},
      {"-5 days", admin, -5, false, "Choose a period between 1 and 365 days",
       "invalid nag period: -5"},
      {"1 day", admin, 1, true, "Reminder period updated", ""},
      {"365 days", admin, 365, true, "Reminder period updated", ""},
  };
  // The period the server should report. It stays 30 through the refused rows, becomes 1, then
  // 365; reading it back after a row shows that a refusal changed nothing.
  std::int64_t stored = 30;
  Response got = h_->As("GET", "/api/v1/backup/nag-days", station_, admin);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.json()["message"], "Reminder period retrieved");
  EXPECT_EQ(got.json()["data"], 30);  // no state file yet
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.token == gone.token) {
      // The route's own guard refuses a deactivated employee before the hook runs; the
      // bound method checks the token itself.
      EXPECT_EQ(h_->As("POST", "/api/v1/backup/nag-days", station_, c.token,
                       Json{{"days", c.days}}.dump())
                    .status,
                401);
      EXPECT_EQ(module_->SetTransferableBackupNagDays(c.token, c.days).message, c.message);
      continue;
    }
    Response res = h_->As("POST", "/api/v1/backup/nag-days", station_, c.token,
                          Json{{"days", c.days}}.dump());
    ASSERT_EQ(res.status, 200) << res.body;
    const Json answer = res.json();
    EXPECT_EQ(answer["success"], c.success) << res.body;
    EXPECT_EQ(answer["message"], c.message);
    if (!c.error.empty()) {
      EXPECT_EQ(answer["error"], c.error);
    }
    if (c.success) stored = c.days;
    got = h_->As("GET", "/api/v1/backup/nag-days", station_, admin);
    EXPECT_EQ(got.json()["data"], stored);
  }
  // A state file that is not JSON: the period reads as 30 and cannot be set.
  ASSERT_TRUE(WriteFileAtomic(data_dir_ / "transferable-backup-state.json", "{oops", 0600));
  // The last accepted value was 365, so reading 30 here shows that the period comes from the file
  // and not from a value kept in memory.
  EXPECT_EQ(module_->GetTransferableBackupNagDays().data, 30);
  // An administrator and 20 days would pass the other checks, which leaves the unreadable file as
  // the reason.
  auto refused = module_->SetTransferableBackupNagDays(admin, 20);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, "Failed to load the current reminder settings");
}

TEST_F(BackupRoutesTest, ACatalogThatCannotBeWrittenIsReportedAndTheNextHistoryListsTheBundle) {
  SetModuleHooks();
  const std::string employee = h_->Employee("assistant").token;
  const fs::path blocker = data_dir_ / (std::string(backup::kCatalogFileName) + ".tmp");
  // A folder with something in it takes the name of the catalog's temporary file, so the catalog
  // cannot be written through that name, while the bundle itself still can be saved.
  ASSERT_TRUE(EnsureDir(blocker / "x"));
  Response run = h_->As("POST", "/api/v1/backup/run", station_, employee);
  ASSERT_EQ(run.status, 200);
  EXPECT_EQ(run.json()["success"], false);
  EXPECT_EQ(run.json()["message"], "Backup file saved, but failed to update the recovery catalog");
  fs::remove_all(blocker);
  Response runs = h_->As("GET", "/api/v1/backup/runs", station_, employee);
  ASSERT_EQ(runs.status, 200);
  // Exactly one entry: the bundle of the run that reported a failure is neither lost nor listed
  // twice.
  ASSERT_EQ(runs.json()["data"].size(), 1u) << runs.body;
  EXPECT_EQ(runs.json()["data"][0]["status"], "completed");
}

// The module's waits, on a clock that moves only when the test says so.
class FakeTimer {
 public:
  // Returns true when the time ran out and false when stop was requested first. The interval is
  // recorded under the lock before blocking, so a test that sees it knows the wait has been
  // entered.
  bool Wait(std::stop_token stop, std::chrono::seconds interval) {
    std::unique_lock lock(mu_);
    asked_.push_back(interval);
    // Waits and WaitForAsked block on the same condition variable with different conditions, so
    // notify_one could wake the wrong one.
    changed_.notify_all();
    changed_.wait(lock, stop, [this] { return elapsed_; });
    return elapsed_;
  }
  // The time runs out for every wait, now and later.
  void Elapse() {
    std::lock_guard lock(mu_);
    elapsed_ = true;
    changed_.notify_all();
  }
  // Counts the waits since the timer was made, finished ones included, because asked_ is not
  // cleared.
  void WaitForAsked(std::size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return asked_.size() >= n; });
  }
  std::vector<std::chrono::seconds> Asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  bool elapsed_ = false;
  std::vector<std::chrono::seconds> asked_;
};

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the full
// byte count would make it abort the transfer.
std::size_t KeepBody(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One POST on a connection of its own, for a request that waits while the test goes on.
Json PostOnItsOwn(const fs::path& ca, const std::string& path, const std::string& station,
                  const std::string& employee, const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string out;
  const std::string url = "https://127.0.0.1:" + std::to_string(kServerPort) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  // Ignores a proxy set in the environment, which could not reach this loopback address.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Makes the request a POST. libcurl keeps the pointer and does not copy the text, so body must
  // live until the transfer ends; the same goes for the header list.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: Bearer " + station).c_str());
  headers = curl_slist_append(headers, ("X-USER-TOKEN: " + employee).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return Json{{"curl", curl_easy_strerror(rc)}};
  // Without exceptions: this runs on a thread of its own, where an exception that escapes would
  // end the whole test program.
  return Json::parse(out, nullptr, false);
}

// A request of another station opens the save dialog on the server station's screen.
// With nobody there, it may hold one of the server's workers only so long, and only one
// such request waits at a time.
TEST_F(BackupRoutesTest, ATransferableBackupNobodySavesWaitsAloneAndNotForever) {
  auto dialogs = std::make_shared<platform::FakeDialogs>();
  dialogs->LeaveSavesUnanswered();
  FakeTimer timer;
  backup::ModuleOptions options;
  options.protector = &protector_;
  options.wait = [&](std::stop_token stop, std::chrono::seconds d) { return timer.Wait(stop, d); };
  options.credentials = []() -> Result<storage::AccountCredentials> {
    return storage::AccountCredentials{"acc-1", "api-key-1", ""};
  };
  module_ = backup::NewModule(h_->db().pool(), data_dir_, "1.0.17", nullptr,
                              [this] { return h_->manager().IsServerRunning().value_or(false); },
                              options);
  backup::ModuleContext ctx;
  ctx.dialogs = dialogs;
  // Startup hands the module its dialogs, so it comes before any request that would open one.
  module_->Startup(ctx);
  SetModuleHooks();
  h_->manager().SetTransferableBackupMaker([this](const std::string& token, const std::string& pw) {
    return jsonrec::ToJson(module_->GenerateTransferableBackup(token, pw));
  });
  const Staff admin = h_->Employee("admin");
  ASSERT_TRUE(h_->db().Exec("UPDATE employees SET password_hash = '" +
                            security::HashPassword("s3cret-pass").value() + "' WHERE uuid = '" +
                            admin.uuid + "'"));
  const std::string body = R"({"password":"s3cret-pass"})";

  Json first;
  std::thread waiting([&] {
    first = PostOnItsOwn(h_->data_dir() / "server.crt", "/api/v1/backup/transferable", station_,
                         admin.token, body);
  });
  // The second request may be sent only once the first has its dialog open and its wait running;
  // otherwise the two could race and the wrong one be refused.
  dialogs->WaitForOpenSaves(1);
  timer.WaitForAsked(1);
  EXPECT_EQ(timer.Asked(), std::vector<std::chrono::seconds>{std::chrono::seconds(600)});

  Response second = h_->As("POST", "/api/v1/backup/transferable", station_, admin.token, body);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json()["success"], false);
  EXPECT_EQ(second.json()["message"],
            "A transferable backup is already waiting to be saved on the server station");
  // The server answers everything else meanwhile.
  Response runs = h_->As("GET", "/api/v1/backup/runs", station_, admin.token);
  EXPECT_EQ(runs.status, 200);
  EXPECT_EQ(runs.json()["success"], true);
  EXPECT_EQ(h_->As("GET", "/api/v1/backup/nag-days", station_, admin.token).json()["data"], 30);
  // The refused request did not open a dialog of its own.
  EXPECT_EQ(dialogs->Saves().size(), 1u);

  // Must come before the join: the first request ends only when its time runs out, so joining
  // first would hang.
  timer.Elapse();
  waiting.join();
  EXPECT_EQ(first["success"], false) << first.dump();
  EXPECT_EQ(first["message"], "Nobody chose where to save the backup on the server station");
  EXPECT_EQ(dialogs->OpenSaves(), 0);
  // Any entry in the backup folder fails the test: a bundle nobody saved must not stay there.
  for (const auto& e : fs::directory_iterator(module_->backupDir())) {
    ADD_FAILURE() << "left behind: " << e.path();
  }
  EXPECT_EQ(backup::readTransferableBackupState(data_dir_).value().generatedAt, "");

  // The wait is over, so the next request is no longer refused: it waits in its turn.
  Response next = h_->As("POST", "/api/v1/backup/transferable", station_, admin.token, body);
  EXPECT_EQ(next.json()["message"], "Nobody chose where to save the backup on the server station");
}

}  // namespace
}  // namespace norvessa::testing
