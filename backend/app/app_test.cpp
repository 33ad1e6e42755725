/*
 * Drives an App built on a temporary database through quitting, restarting, its services and its
 * updater, with a recording context in place of the window toolkit. Options, spooler and protector
 * are set before MakeApp, which passes the options to NewApp; most tests of running behaviour then
 * hand a FakeContext to Startup. That fake answers a quit request by calling BeforeClose, so its
 * counters show whether the App hid or ended. The context is a local and is destroyed before the
 * fixture's App, so tests that wait on background work call StopTasks before they return.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_test_support.h"
#include "core/database/models/query.h"

namespace norvessa::backend {
namespace {

using testing::AppFixture;
using testing::FakeContext;

class AppLifecycle : public AppFixture {};

TEST_F(AppLifecycle, OnlyAQuitThroughQuitApplicationEndsTheRun) {
  MakeApp();
  FakeContext ctx(app_.get());
  app_->Startup(ctx);

  // A quit request the App did not confirm (the system asks, say): hidden, still running.
  EXPECT_TRUE(app_->BeforeClose(ctx));
  // BeforeClose returning true holds the window open, and the App hides it itself, so one
  // unconfirmed request leaves hidden at 1.
  EXPECT_EQ(ctx.hidden, 1);
  EXPECT_EQ(ctx.ended, 0);

  // This asks the context to quit, and the fake calls BeforeClose from inside that call. The
  // confirmation must therefore be set before the App asks, or the nested call would hide the
  // window again.
  app_->QuitApplication();
  EXPECT_EQ(ctx.quit_requests, 1);
  EXPECT_EQ(ctx.ended, 1);
  EXPECT_EQ(ctx.hidden, 1);
}

TEST_F(AppLifecycle, TwoQuitsBeforeTheToolkitAsksAreOneConfirmation) {
  MakeApp();
  FakeContext ctx(app_.get());
  // With deferral on, Quit only counts, so both confirmations are in place before BeforeClose runs
  // for the first time.
  ctx.set_defer_quit(true);
  app_->Startup(ctx);

  app_->QuitApplication();
  app_->QuitApplication();
  EXPECT_EQ(ctx.quit_requests, 2);
  EXPECT_FALSE(app_->BeforeClose(ctx));  // the first one quits
  EXPECT_TRUE(app_->BeforeClose(ctx));   // the flag was consumed, not counted
  // Of the two BeforeClose calls, only the second, unconfirmed one hides the window.
  EXPECT_EQ(ctx.hidden, 1);
}

TEST_F(AppLifecycle, TheTrayQuitIsAConfirmedQuit) {
  MakeApp();
  FakeContext ctx(app_.get());
  app_->Startup(ctx);
  // Asserted before the call, because invoking an empty std::function throws.
  ASSERT_TRUE(ctx.tray_quit);
  ctx.tray_quit();
  EXPECT_EQ(ctx.ended, 1);
}

TEST_F(AppLifecycle, QuitBeforeStartupOnlyConfirms) {
  MakeApp();
  app_->QuitApplication();  // no context yet: nothing to ask
  FakeContext ctx(app_.get());
  // Startup is not called in this test, so the confirmation comes from the App's own state and not
  // from any context it was given.
  EXPECT_FALSE(app_->BeforeClose(ctx));
}

// One row of the restart table. want_scheduled is the value inside a successful result, so it is
// not looked at when want_error is set.
struct RestartCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  std::string build_type;
  bool helper_fails;
  bool want_error;
  bool want_scheduled;
  int want_helper_starts;
  int want_ended;
};

class AppRestart : public AppFixture, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(AppRestart, StartsTheHelperOnlyInTheProductionBuild) {
  const auto& c = GetParam();
  int helper_starts = 0;
  options_.build_type = c.build_type;
  // The lambda refers to locals of this body, so it may be called only while the test runs.
  options_.start_restart_helper = [&]() -> Status {
    ++helper_starts;
    if (c.helper_fails) return Failf("cannot start the helper");
    return Ok();
  };
  MakeApp();
  FakeContext ctx(app_.get());
  app_->Startup(ctx);

  auto restarted = app_->restartApplication();
  if (c.want_error) {
    // Asserted first, since the next line reads the error of a result that must have failed.
    ASSERT_FALSE(restarted);
    EXPECT_EQ(restarted.error().message, "cannot start the helper");
  } else {
    ASSERT_TRUE(restarted) << restarted.error().message;
    EXPECT_EQ(*restarted, c.want_scheduled);
  }
  // The development row expects 0 helper starts but still 1 end: the App quits without scheduling
  // a relaunch.
  EXPECT_EQ(helper_starts, c.want_helper_starts);
  // When the helper fails, ended stays 0, so a restart that cannot bring the App back does not
  // close it either.
  EXPECT_EQ(ctx.ended, c.want_ended);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, AppRestart,
    ::testing::Values(RestartCase{"development", "dev", false, false, false, 0, 1},
                      RestartCase{"production", "production", false, false, true, 1, 1},
                      RestartCase{"production_helper_fails", "production", true, true, false, 1,
                                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the branch that this build compiles, so covering both takes one build with NDEBUG and one
// without.
TEST(BuildType, TheReleasePresetIsTheProductionBuild) {
#ifdef NDEBUG
  EXPECT_EQ(BuildType(), kProductionBuildType);
#else
  EXPECT_NE(BuildType(), kProductionBuildType);
#endif
}

class AppServices : public AppFixture {};

TEST_F(AppServices, TheNotificationScannerRunsFromStartupUntilTheTasksStop) {
  MakeApp();
  // Stored before Startup, so that the start already finds the server mode.
  ASSERT_TRUE(app_->storage().SetSecret("server_mode", "server"));
  auto practitioner = db_->InsertPractitioner();
  auto patient = db_->InsertPatient();
  ASSERT_TRUE(practitioner && patient);
  // The date lies years in the past, so the first scan already finds a missed appointment.
  ASSERT_TRUE(db_->InsertAppointment(*patient, *practitioner, "2020-01-06T09:00:00.000Z"));
  FakeContext ctx(app_.get());
  app_->Startup(ctx);
  // A failed query counts as -1, which keeps the wait below going and fails the final comparison.
  auto count = [&] {
    return models::QueryOne<std::int64_t>(
               db_->pool(),
               "SELECT COUNT(*) FROM notifications WHERE type = 'missed_appointment'")
        .value_or(-1);
  };
  // Polls for at most 500 sleeps of 10 ms, about 5 seconds, and leaves early once the row appears.
  for (int i = 0; i < 500 && count() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(count(), 1);
  // The loop waits 15 minutes for its next pass; ending the tasks does not.
  const auto asked = std::chrono::steady_clock::now();
  app_->StopTasks();
  // Five seconds is far below the 15-minute wait, so passing means that StopTasks interrupts the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
}

TEST_F(AppServices, TheBroadcasterIsTheServersOwnHubMadeOnFirstUse) {
  MakeApp();
  auto hub = app_->server().Broadcaster();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub, app_->server().Broadcaster());
  // Asking for the hub does not start the server. A failed status reads as an empty string and
  // fails the comparison.
  EXPECT_EQ(app_->server().GetServerStatus().value_or(""), "stopped");
}

TEST_F(AppServices, SystemInfoWithoutAMachineIdentifierStillHasEveryOtherKey) {
  MakeApp();
  Json info = app_->GetSystemInfo();
  ASSERT_TRUE(info.contains("device_id"));
  // The fixture's machine_id fails by default; the key stays present with null, so a reader need
  // not test for its absence.
  EXPECT_TRUE(info["device_id"].is_null());
  EXPECT_TRUE(info["network_info"].contains("local_ip"));
  EXPECT_TRUE(info["network_info"].contains("timestamp"));
  EXPECT_EQ(info["printers_available"], false);
  EXPECT_EQ(info["printers_count"], 0);
  EXPECT_EQ(info["server"]["status"], "stopped");
  EXPECT_EQ(info["server"]["is_running"], false);
}

TEST_F(AppServices, SystemInfoCarriesTheMachineIdentifierAndThePrinters) {
  options_.machine_id = [] { return Result<std::string>("0123abcd-0000-0000-0000-000000000000"); };
  platform::PrintDestinations listing;
  listing.destinations.resize(2);
  listing.destinations[0].name = "Counter";
  listing.destinations[1].name = "Office";
  spooler_->SetListing(listing);
  MakeApp();
  Json info = app_->GetSystemInfo();
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(info["device_id"], (Json{{"machine_id", "0123abcd-0000-0000-0000-000000000000"}}));
  EXPECT_EQ(info["printers_available"], true);
  EXPECT_EQ(info["printers_count"], 2);
}

TEST_F(AppServices, AFailedPrinterListingCountsNone) {
  // A listing that fails gives the same answer as an empty one: not available, count 0.
  spooler_->SetListing(Fail(MakeError("failed to list printers: no scheduler")));
  MakeApp();
  Json info = app_->GetSystemInfo();
  EXPECT_EQ(info["printers_available"], false);
  EXPECT_EQ(info["printers_count"], 0);
}

TEST_F(AppServices, AStoreThatCannotOpenEndsTheStartWithItsText) {
  protector_.set_fail_protect(true);
  // Calls NewApp directly, because MakeApp asserts success and this start has to fail.
  auto app = NewApp(db_->pool(), "1.0.17", "", options_);
  ASSERT_FALSE(app);
  EXPECT_TRUE(app.error().message.starts_with("Failed to initialize storage service: "))
      << app.error().message;
}

TEST_F(AppServices, DomReadyRunsTheFirstFit) {
  MakeApp();
  FakeContext ctx(app_.get());
  ctx.screens = {platform::Screen{true, true, 1366, 768, 1366, 768}};
  app_->DomReady(ctx);
  // Asserted before the indexing below; it also shows that one DomReady places the window once.
  ASSERT_EQ(ctx.applied.size(), 1u);
  EXPECT_EQ(ctx.applied[0].kind, platform::WindowPlacement::Kind::kSizeAndCentre);
  EXPECT_EQ(ctx.applied[0].width, 1366);
  EXPECT_EQ(ctx.applied[0].height, 768);
}

TEST_F(AppServices, EnableAutostartNamesAnUnresolvableOwnPath) {
  options_.executable_path = [] { return Result<std::filesystem::path>(Failf("no /proc here")); };
  MakeApp();
  auto enabled = app_->EnableAutostart();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().message, "failed to resolve the app's own path: no /proc here");
}

// A free loopback port for the listener (released again before the App binds it).
std::uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind lets the system pick a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(AppServices, ASecondStartShowsTheWindow) {
  // The fixture's port is 0; here the notifier and the App's listener need the same known port.
  options_.instance.port = FreePort();
  MakeApp();
  FakeContext ctx(app_.get());
  app_->Startup(ctx);

  singleinstance::NotifyExistingInstance(options_.instance);
  // The request arrives through the listener, not in this call, so the test waits up to 200 times
  // 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && ctx.shown == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ctx.shown, 1);
  app_->StopTasks();
}

TEST_F(AppServices, AChangeTheHubAnnouncesBringsTheSyncRoundTwoSecondsLater) {
  using std::chrono::seconds;
  using sync::ManualWakeTimer;
  auto timer = std::make_shared<ManualWakeTimer>();
  options_.sync_timer = timer;
  MakeApp();
  FakeContext ctx(app_.get());
  app_->Startup(ctx);
  // Nothing has been announced yet, so the loop is parked until its ordinary wake at 20 seconds.
  EXPECT_EQ(timer->ParkedUntil(), ManualWakeTimer::At(seconds(20)));
  timer->RunUntil(ManualWakeTimer::At(seconds(5)));
  // Every route announces its writes through the hub.
  app_->server().Broadcaster()->Broadcast({"patient", "upsert", "p-1", Json::object()});
  // Announced at 5 seconds, the change pulls the wake forward from 20 to 5 + 2 = 7.
  EXPECT_EQ(timer->ParkedUntil(), ManualWakeTimer::At(seconds(7)));
  timer->RunUntil(ManualWakeTimer::At(seconds(7)));  // the round: no credentials, nothing to do
  // After the round the ordinary interval counts from its end: 7 + 20 = 27.
  EXPECT_EQ(timer->ParkedUntil(), ManualWakeTimer::At(seconds(27)));

  EXPECT_EQ(app_->GetClockSkewSeconds(), 0);
  auto retried = app_->RetryQuarantinedRow("stations", "s-1");
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().message, "retry is not supported for stations");
  // This test quarantined no such row, and dismissing it still succeeds.
  EXPECT_TRUE(app_->DismissQuarantinedRow("patients", "p-1"));
  app_->StopTasks();
}

}  // namespace
}  // namespace norvessa::backend

namespace norvessa::backend::testing {
namespace {

class AppUpdater : public AppFixture {};

TEST_F(AppUpdater, AWorkstationsPreUpdateStepBacksNothingUp) {
  MakeApp();
  // A failed query reads as true and stops the test, so what follows runs only with the server
  // known to be stopped.
  ASSERT_FALSE(app_->server().IsServerRunning().value_or(true));
  EXPECT_TRUE(app_->backupBeforeUpdate());
  const auto& dir = app_->backup().backupDir();
  // The existence test comes first because is_empty throws on a missing path.
  EXPECT_TRUE(!std::filesystem::exists(dir) || std::filesystem::is_empty(dir));
  EXPECT_TRUE(app_->backup().ListBackupRuns().data.empty());
}

TEST_F(AppUpdater, TheUpdaterStartsIdleWithTheProgramsVersion) {
  MakeApp();
  EXPECT_EQ(app_->updater().GetCurrentAppVersion(), "1.0.17");
  EXPECT_EQ(app_->updater().GetUpdateStatus().state, update::kStateIdle);
  EXPECT_FALSE(app_->updater().GetPendingUpdate());
  EXPECT_EQ(app_->updater().DownloadAndInstall().error().message, update::kNoPendingUpdate);
}

}  // namespace
}  // namespace norvessa::backend::testing
