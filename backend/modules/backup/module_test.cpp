/*
 * Exercises the backup module end to end: the daily check, manual runs, interruption, rotation,
 * copies to a second folder, the history and recovery after a kill. ModuleTest builds a fresh
 * station, a fake clock fixed at kNow and a module on top of them; a typical test seeds the
 * catalog on disk, calls one module method and then reads back the catalog, the backups folder or
 * the log. MirrorTest extends it with a second folder and runs the mirror task inline, so its
 * outcome is known when RunBackupNow returns. Table tests call SetUp again for each case, which
 * discards the previous station. The last test forks a child that writes and backs up until it is
 * killed, then checks what remains on disk.
 */
#include "modules/backup/module.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bridge/events.h"
#include "core/base/files.h"
#include "core/helpers/timestamps.h"
#include "core/database/damage.h"
#include "modules/backup/catalog.h"
#include "modules/backup/secondary.h"
#include "modules/backup/test_station.h"
#include "platform/dialogs/fake_dialogs.h"

namespace norvessa::backup {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns the write's result into a bool so that callers can wrap it in ASSERT_TRUE; a setup file
// that could not be written then stops the test instead of skewing its result.
bool Put(const fs::path& path, std::string_view bytes) {
  return WriteFileAtomic(path, bytes, 0600).has_value();
}

// A text that does not parse fails the test but still returns a value, the default TimePoint,
// because the optional must not be read when it is empty.
TimePoint At(std::string_view text) {
  auto parsed = ParseNanoInstant(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(TimePoint{});
}

const TimePoint kNow = At("2026-03-10T12:00:00Z");

// A negative duration gives a time in the future: Ago(-48h) is 2026-03-12T12:00:00Z.
std::string Ago(std::chrono::seconds d) { return FormatNanoInstant(kNow - d); }

// A catalog entry with a stand-in bundle: reconciliation counts a completed entry whose file
// has the recorded size as present without opening it.
struct Seed {
  // The file name inside the backups folder, and also the tail of the entry's UUID: "a.zip"
  // becomes "u-a.zip".
  std::string name;
  std::string kind = "scheduled";
  // Has no default and stands third, so a seed has to spell out its kind to reach it.
  std::string createdAt;
  std::string status = "completed";
  std::string origin = "local";
};

class ModuleTest : public ::testing::Test {
 protected:
  // Table tests call this directly to start each case from an empty station. The module goes
  // before the station because it was built from the station's pool and protector. is_server_ is
  // not reset here, so a test that changes it sets it again for each case.
  void SetUp() override {
    module_.reset();
    station_.reset();  // one station at a time: each holds the log's sink
    station_ = std::make_unique<Station>();
    auto opened = station_->Open();
    ASSERT_TRUE(opened) << opened.error().message;
    clock_ = std::make_shared<FakeClock>(kNow);
    Make();
  }
  // The order matters: the module that uses the station goes first, then the mounts lying in or
  // beside the station's folder, then the station. MNT_DETACH unmounts lazily, so a file still
  // open on a mount does not make the call fail as busy.
  void TearDown() override {
    module_.reset();
    for (const fs::path& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
    station_.reset();
  }

  // The server predicate reads is_server_ at each call, not when the module is built, so a test
  // can change the flag after SetUp and the existing module follows it. The clock is shared too:
  // advancing clock_ moves the module's time.
  void Make() {
    ModuleOptions options;
    options.clock = clock_;
    options.protector = &station_->protector();
    options.station_name = "reception-pc";
    module_ = NewModule(station_->pool(), station_->data_dir(), "1.0.17", nullptr,
                        [this] { return is_server_; }, options);
  }

  // Replaces the whole catalog with the given seeds. Only completed seeds get a file; the others
  // are recorded with size 0 and no file on disk. A test that mounts something over the backups
  // folder has to do so before this call, or the files are hidden under the mount.
  void SeedCatalog(const std::vector<Seed>& seeds) {
    backupCatalog catalog;
    for (const Seed& s : seeds) {
      const fs::path path = station_->backups() / s.name;
      if (s.status == "completed") {
        ASSERT_TRUE(Put(path, "bundle"));
      }
      BackupCatalogEntry e;
      // Made() tells seeded entries from the module's own by this "u-" prefix, so hand-built
      // entries need it as well.
      e.uuid = "u-" + s.name;
      e.kind = s.kind;
      e.origin = s.origin;
      e.filePath = path.string();
      // 6 is the length of "bundle", the text written above; the two have to change together.
      e.sizeBytes = s.status == "completed" ? 6 : 0;
      e.status = s.status;
      e.createdAt = s.createdAt;
      e.managed = true;
      catalog.entries.push_back(e);
    }
    ASSERT_TRUE(writeCatalog(station_->data_dir(), catalog));
  }

  // Reads from disk on each call, so it sees what the module stored and not what it holds in
  // memory. An unreadable catalog fails the test and gives an empty list.
  std::vector<BackupCatalogEntry> Entries() {
    auto c = readCatalog(station_->data_dir());
    EXPECT_TRUE(c) << c.error().message;
    return c ? c->entries : std::vector<BackupCatalogEntry>{};
  }

  // Entries the module made itself (not seeded).
  std::vector<BackupCatalogEntry> Made() {
    std::vector<BackupCatalogEntry> out;
    for (auto& e : Entries()) {
      if (!e.uuid.starts_with("u-")) out.push_back(e);
    }
    return out;
  }

  bool Exists(std::string_view name) { return fs::exists(station_->backups() / name); }

  std::unique_ptr<Station> station_;
  std::shared_ptr<FakeClock> clock_;
  bool is_server_ = true;
  std::unique_ptr<Module> module_;
  // Paths that TearDown must unmount. A test adds a path right after mounting it, so that a failed
  // assertion later still leads to the unmount, and clears the list if it unmounts by itself.
  std::vector<fs::path> mounts_;
};

// ---------- the daily check ----------

TEST_F(ModuleTest, ADailyBackupIsTakenOnceTheNewestCompletedOneIsADayOld) {
  // One catalog state, the device's role, and whether backupIfDue should add a backup to it.
  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    bool server;
    bool taken;
  };
  // The limit is 24 hours and inclusive: 23 h 59 min is recent, exactly 24 h is due. Any completed
  // backup counts, so a manual one of 2 h holds off the daily one although the last scheduled is
  // 50 h old. Failed runs and unreadable times do not count. A time up to 30 minutes ahead passes
  // as clock drift, while one two days ahead would otherwise block backups until that day came.
  const std::vector<Case> cases = {
      {"an empty catalog on the server", {}, true, true},
      {"23 h 59 min", {{"a.zip", "scheduled", Ago(23h + 59min)}}, true, false},
      {"24 h", {{"a.zip", "scheduled", Ago(24h)}}, true, true},
      {"a manual backup two hours old", {{"a.zip", "manual", Ago(2h)}, {"b.zip", "scheduled", Ago(50h)}},
       true, false},
      {"a recent imported one",
       {{"imported-a.zip", "imported", Ago(1h), "completed", "imported"}}, true, false},
      {"the newest failed, the newest completed 30 h old",
       {{"a.zip", "scheduled", Ago(1h), "failed"}, {"b.zip", "scheduled", Ago(30h)}}, true,
       true},
      {"an unparsable time", {{"a.zip", "scheduled", "yesterday"}}, true, true},
      {"the newest dated two days ahead", {{"a.zip", "scheduled", Ago(-48h)}}, true, true},
      {"within the hour ahead counts as recent", {{"a.zip", "scheduled", Ago(-30min)}}, true,
       false},
      {"a workstation", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh station the entry made in one case would count as the newest backup in the
    // next.
    SetUp();
    SeedCatalog(c.seeds);
    is_server_ = c.server;
    module_->backupIfDue();
    const auto made = Made();
    if (!c.taken) {
      EXPECT_TRUE(made.empty());
      continue;
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, "scheduled");
    EXPECT_EQ(made[0].status, "completed") << made[0].error;
    EXPECT_TRUE(fs::path(made[0].filePath).filename().string().starts_with("norvessa-backup-"));
    // The time comes from the injected clock, so it can be compared exactly.
    EXPECT_EQ(made[0].createdAt, FormatNanoInstant(kNow));
  }
}

// The seeded backup lies 48 h after kNow. Its age would be negative and so never reach a day,
// which is why it must not count as recent; the log line tells the user why a backup was taken all
// the same.
TEST_F(ModuleTest, ABackupDatedInTheFutureIsLoggedAndTakenOver) {
  SeedCatalog({{"a.zip", "scheduled", "2026-03-12T12:00:00Z"}});
  module_->backupIfDue();
  bool logged = false;
  for (const auto& l : station_->Lines()) {
    logged |= l.find("backup: newest backup is dated in the future (2026-03-12T12:00:00Z); "
                     "taking a backup") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(ModuleTest, TheSchedulerChecksAtOnceThenOnceAnHourUntilStopped) {
  std::vector<std::chrono::seconds> waits;
  // Wait calls that still let the scheduler go on. The first call takes it from 2 to 1 and the
  // second to 0, both answering true; the third takes it to -1, requests the stop and answers
  // false. That makes three waits and three checks, the first check coming before any wait.
  int checks_before_stop = 2;
  ModuleOptions options;
  options.clock = clock_;
  options.protector = &station_->protector();
  std::stop_source stop;
  // Stands in for the real sleep, so hours pass at once. The answer tells the scheduler whether to
  // go on: true after a full interval, false once it was stopped.
  options.wait = [&](std::stop_token, std::chrono::seconds interval) {
    waits.push_back(interval);
    if (--checks_before_stop < 0) stop.request_stop();
    return !stop.stop_requested();
  };
  // Counts the checks, since each one asks for the device's role. The answer is false, so no check
  // goes on to make a backup.
  int server_asks = 0;
  module_ = NewModule(station_->pool(), station_->data_dir(), "1.0.17", nullptr, [&] {
    ++server_asks;
    return false;
  }, options);
  module_->runScheduler(stop.get_token());
  EXPECT_EQ(server_asks, 3);  // at once, then after each of two hours
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>(3, 3600s)));
}

TEST_F(ModuleTest, StartupClearsTheLeftoversOfADeadRunAndStartsTheScheduler) {
  // A database and a bundle left half written, named as a killed run would leave them.
  ASSERT_TRUE(Put(station_->backups() / ".tmp-2026-03-10_12-00-00-x.db", "half"));
  ASSERT_TRUE(Put(station_->backups() / ".tmp-2026-03-10_12-00-00-x.zip", "half"));
  std::vector<std::string> tasks;
  ModuleContext ctx;
  // Only notes the name and never runs the body, so the scheduler cannot add a backup while the
  // test looks at the folder.
  ctx.start_task = [&](std::string name, std::function<void(std::stop_token)>) {
    tasks.push_back(name);
  };
  module_->Startup(ctx);
  EXPECT_FALSE(Exists(".tmp-2026-03-10_12-00-00-x.db"));
  EXPECT_FALSE(Exists(".tmp-2026-03-10_12-00-00-x.zip"));
  EXPECT_EQ(tasks, std::vector<std::string>{"backup scheduler"});
  auto state = readTransferableBackupState(station_->data_dir());
  ASSERT_TRUE(state);
  // This mark is written with milliseconds, unlike the catalog times, so it is compared as its own
  // text.
  EXPECT_EQ(state->firstSeenAt, "2026-03-10T12:00:00.000Z");
  // Two days later a mark written anew would read 2026-03-12, so the unchanged text shows that the
  // second start left it alone.
  clock_->Advance(48h);
  module_->Startup(ctx);  // a later start keeps the first one's mark
  EXPECT_EQ(readTransferableBackupState(station_->data_dir())->firstSeenAt,
            "2026-03-10T12:00:00.000Z");
}

// ---------- the manual backup ----------

TEST_F(ModuleTest, AManualBackupIsRecordedAndReportsItsPhases) {
  bridge::EventEmitter events;
  std::vector<Json> frames;
  // Must be in place before the run, since the frames are gathered as the run emits them.
  events.SetSink([&](std::string frame) { frames.push_back(Json::parse(frame)); });
  events.SetReady(true);
  ModuleContext ctx;
  ctx.events = &events;
  module_->Startup(ctx);

  RunAnswer answer = module_->RunBackupNow();
  ASSERT_TRUE(answer.success) << answer.message << ": " << answer.error;
  EXPECT_EQ(answer.message, "Backup completed successfully");
  EXPECT_EQ(answer.data.kind, "manual");
  EXPECT_EQ(answer.data.status, "completed");
  EXPECT_EQ(answer.data.stationName, "reception-pc");
  EXPECT_EQ(answer.data.sizeBytes, static_cast<int64_t>(fs::file_size(answer.data.filePath)));
  EXPECT_FALSE(answer.data.databaseSha256.empty());

  std::vector<std::string> phases;
  for (const Json& f : frames) {
    // The payload may sit under "data" or be the frame itself; both shapes are accepted, and
    // frames without a phase are skipped.
    const Json& d = f.contains("data") ? f["data"] : f;
    if (!d.contains("phase")) continue;
    EXPECT_EQ(d["operation"], "backup");
    EXPECT_EQ(d["backupUuid"], answer.data.uuid);
    // Several frames in a row may report the same phase; they count once, so the comparison below
    // checks the order of phases and not how often progress is sent.
    if (phases.empty() || phases.back() != d["phase"].get<std::string>()) {
      phases.push_back(d["phase"].get<std::string>());
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"snapshot", "checking", "bundling", "done"}));

  auto listed = module_->ListBackupRuns();
  ASSERT_TRUE(listed.success);
  ASSERT_EQ(listed.data.size(), 1u);
  // The list is built from the stored catalog, so comparing the JSON shows that what the run
  // answered is what was recorded.
  EXPECT_EQ(jsonrec::ToJson(listed.data[0]), jsonrec::ToJson(answer.data));
  // No temporary file outlives the run.
  for (const auto& e : fs::directory_iterator(station_->backups())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-")) << e.path();
  }
}

TEST_F(ModuleTest, TwoBackupsWithinOneSecondAreBothKept) {
  // The clock stands still: both runs have the same time stamp and UUID prefix.
  RunAnswer first = module_->RunBackupNow();
  RunAnswer second = module_->RunBackupNow();
  ASSERT_TRUE(first.success) << first.error;
  ASSERT_TRUE(second.success) << second.error;
  // A name made from the time stamp and UUID prefix alone would be the same twice, and the second
  // run would replace the first one's bundle.
  EXPECT_NE(first.data.filePath, second.data.filePath);
  EXPECT_TRUE(fs::path(second.data.filePath).filename().string().starts_with("norvessa-backup-"));
  EXPECT_EQ(module_->ListBackupRuns().data.size(), 2u);
}

TEST_F(ModuleTest, AWorkstationRefusesAManualBackupAndMakesNoFile) {
  is_server_ = false;
  RunAnswer answer = module_->RunBackupNow();
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.message,
            "This device is a client -- the clinic's server holds the real data to back up");
  EXPECT_EQ(answer.error, "not running as the clinic's server");
  EXPECT_TRUE(fs::is_empty(station_->backups()));
}

TEST_F(ModuleTest, ACatalogThatCannotBeWrittenFailsTheRunAndTheNextHistoryAdoptsTheBundle) {
  // A folder with something in it stands where the catalog's temporary file would go, so the
  // atomic write can neither open that path nor rename over it. The bundle is already finished at
  // that point, which gives the state under test: a good file with no entry.
  const fs::path blocker = station_->data_dir() / (std::string(kCatalogFileName) + ".tmp");
  ASSERT_TRUE(EnsureDir(blocker / "x", 0700));
  RunAnswer answer = module_->RunBackupNow();
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.message, "Backup file saved, but failed to update the recovery catalog");
  EXPECT_FALSE(answer.error.empty());
  fs::remove_all(blocker);
  // Listing reconciles the catalog with the backups folder. With the blocker gone, the bundle
  // found on disk gets its entry, and the backup is not lost to the history.
  auto listed = module_->ListBackupRuns();
  ASSERT_TRUE(listed.success) << listed.error;
  ASSERT_EQ(listed.data.size(), 1u);
  EXPECT_EQ(listed.data[0].status, "completed");
  EXPECT_EQ(listed.data[0].kind, "manual");
}

// For each phase, the event sink starts a second thread that calls Shutdown, then holds the backup
// inside that phase until the module reports that it is shutting down. The quit therefore lands in
// the named phase on every run and does not depend on timing.
TEST_F(ModuleTest, AQuitInterruptsARunningBackupAndWaitsForIt) {
  for (const char* phase : {"snapshot", "checking", "bundling"}) {
    SCOPED_TRACE(phase);
    SetUp();
    bridge::EventEmitter events;
    std::thread quitter;
    std::vector<std::string> after_quit;  // the backups folder once Shutdown returned
    std::vector<BackupCatalogEntry> entries_after_quit;
    events.SetSink([&](std::string frame) {
      Json f = Json::parse(frame);
      const Json& d = f.contains("data") ? f["data"] : f;
      // The thread is started only on the first frame of the phase. Assigning to a std::thread
      // that is still joinable would end the process.
      if (!d.contains("phase") || d["phase"] != phase || quitter.joinable()) return;
      quitter = std::thread([&] {
        // Needs its own thread: Shutdown waits for the running backup, and the sink is called from
        // within that backup, so calling it there would wait for itself. What follows is gathered
        // as soon as it returns, to show the state a quitting application would leave behind.
        module_->Shutdown();
        for (const auto& e : fs::directory_iterator(station_->backups())) {
          after_quit.push_back(e.path().filename().string());
        }
        entries_after_quit = Made();
      });
      while (!module_->shuttingDown()) std::this_thread::yield();
    });
    events.SetReady(true);
    module_->Startup({&events, nullptr, nullptr, nullptr});

    RunAnswer answer = module_->RunBackupNow();
    // Also proves that the phase was reached at all. The join comes before the two lists are read,
    // as the other thread fills them.
    ASSERT_TRUE(quitter.joinable());
    quitter.join();
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.error, "backup interrupted by shutdown");
    EXPECT_EQ(answer.message, "backup interrupted by shutdown");
    // Shutdown returned only after the run had recorded its failure and cleaned up.
    EXPECT_TRUE(after_quit.empty()) << after_quit.front();
    ASSERT_EQ(entries_after_quit.size(), 1u);
    EXPECT_EQ(entries_after_quit[0].status, "failed");
    EXPECT_EQ(entries_after_quit[0].error, "backup interrupted by shutdown");
    // After the quit nothing starts again.
    events.SetReady(false);
    EXPECT_EQ(module_->RunBackupNow().error, "backup interrupted by shutdown");
    EXPECT_TRUE(fs::is_empty(station_->backups()));
  }
}

// The stop token belongs to one run, while Shutdown concerns the whole module. A token stopped in
// advance ends this run with the same error, yet the module is not shutting down and the next
// manual backup succeeds.
TEST_F(ModuleTest, TheSchedulersStopInterruptsItsBackup) {
  std::stop_source stop;
  stop.request_stop();
  RunAnswer answer = module_->runBackup("scheduled", stop.get_token());
  EXPECT_EQ(answer.error, "backup interrupted by shutdown");
  EXPECT_FALSE(module_->shuttingDown());
  EXPECT_TRUE(module_->RunBackupNow().success);
}

// ---------- rotation ----------

std::vector<Seed> Scheduled(int n, std::chrono::hours first_age = 24h) {
  // s0 is the newest and each next one is a day older. Scheduled(11) runs from s0 at 24 h to s10
  // at 264 h, so s10 is the one that goes when ten are kept.
  std::vector<Seed> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({"s" + std::to_string(i) + ".zip", "scheduled", Ago(first_age + i * 24h)});
  }
  return out;
}

TEST_F(ModuleTest, RotationDeletesOnlyTheOldestScheduledBundlesBeyondTen) {
  std::vector<Seed> seeds = Scheduled(11);
  for (int i = 0; i < 5; ++i) {
    // Older than every scheduled one, the youngest at 400 h against 264 h for s10. If manual
    // backups counted towards the ten, these would be deleted first.
    seeds.push_back({"m" + std::to_string(i) + ".zip", "manual", Ago(400h + i * 24h)});
  }
  SeedCatalog(seeds);
  module_->rotate();
  EXPECT_FALSE(Exists("s10.zip"));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Exists("s" + std::to_string(i) + ".zip"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Exists("m" + std::to_string(i) + ".zip"));
  // 11 scheduled and 5 manual less the one deleted: the entry goes together with its file.
  EXPECT_EQ(Entries().size(), 15u);
}

TEST_F(ModuleTest, RotationOrdersByInstantNotByText) {
  // As texts "…00Z" sorts after "…00.5Z", though it is half a second older.
  std::vector<Seed> seeds = Scheduled(9);
  // With the nine from Scheduled, which are all later, these two make eleven, so exactly one is
  // over the limit and the choice falls between them.
  seeds.push_back({"newer.zip", "scheduled", "2026-01-01T10:00:00.5Z"});
  seeds.push_back({"older.zip", "scheduled", "2026-01-01T10:00:00Z"});
  SeedCatalog(seeds);
  module_->rotate();
  EXPECT_TRUE(Exists("newer.zip"));
  EXPECT_FALSE(Exists("older.zip"));
}

TEST_F(ModuleTest, RotationNeverDeletesOutsideTheBackupsFolder) {
  const fs::path outside = station_->data_dir() / "app-notes.zip";
  ASSERT_TRUE(Put(outside, "bundle"));
  // Ten scheduled backups fill the limit by themselves. The entry added below is the eleventh and,
  // dated 2020, the oldest, so rotation is bound to pick it.
  std::vector<Seed> seeds = Scheduled(10, 1h);
  SeedCatalog(seeds);
  auto catalog = readCatalog(station_->data_dir()).value();
  BackupCatalogEntry e;
  e.uuid = "u-outside";
  e.kind = "scheduled";
  e.origin = "local";
  // As text the path begins with the backups folder, but its ".." leads out to the data folder. A
  // check of the prefix alone would let the file be deleted; the path has to be resolved first.
  e.filePath = (station_->backups() / ".." / "app-notes.zip").string();
  e.sizeBytes = 6;
  e.status = "completed";
  e.createdAt = "2020-01-01T00:00:00Z";
  e.managed = true;
  catalog.entries.push_back(e);
  ASSERT_TRUE(writeCatalog(station_->data_dir(), catalog));
  module_->rotate();
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(ModuleTest, ABundleThatCannotBeDeletedKeepsItsEntryUntilTheNextRotation) {
  if (!PrivateMounts()) GTEST_SKIP() << "needs a private mount namespace";
  SeedCatalog(Scheduled(11));
  const fs::path busy = station_->backups() / "s10.zip";
  // Binding the file onto itself makes it a mount point, which unlink refuses, even for root. File
  // permissions would not do, as root passes over them.
  ASSERT_EQ(::mount(busy.c_str(), busy.c_str(), nullptr, MS_BIND, nullptr), 0);  // EBUSY
  mounts_.push_back(busy);
  module_->rotate();
  EXPECT_TRUE(Exists("s10.zip"));
  // The entry has to outlast the failed delete, since it is how the next rotation finds the file
  // again.
  EXPECT_EQ(Entries().size(), 11u);
  // No lazy detach here: the mount must be gone before the next rotation tries the delete. The
  // list is cleared so that TearDown does not unmount the path a second time.
  ASSERT_EQ(::umount2(busy.c_str(), 0), 0);
  mounts_.clear();
  module_->rotate();
  EXPECT_FALSE(Exists("s10.zip"));
  EXPECT_EQ(Entries().size(), 10u);
}

TEST_F(ModuleTest, AFailedRunIsRecordedAndRotatesNothing) {
  if (!PrivateMounts()) GTEST_SKIP() << "needs a private mount namespace";
  // The backups folder on a disk too small for any backup: the free-space check fails.
  const fs::path dir = station_->backups();
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m"), 0);
  mounts_.push_back(dir);
  // Seeded after the mount so that the files land on the small disk. Eleven are one more than
  // rotation keeps, so s10 still being there afterwards shows that the failed run deleted nothing.
  SeedCatalog(Scheduled(11));
  bridge::EventEmitter events;
  std::vector<std::string> phases;
  events.SetSink([&](std::string frame) {
    Json f = Json::parse(frame);
    const Json& d = f.contains("data") ? f["data"] : f;
    if (d.contains("phase")) phases.push_back(d["phase"]);
  });
  events.SetReady(true);
  module_->Startup({&events, nullptr, nullptr, nullptr});

  RunAnswer answer = module_->RunBackupNow();
  EXPECT_FALSE(answer.success);
  EXPECT_NE(answer.error.find("not enough free disk space to make a backup"), std::string::npos)
      << answer.error;
  EXPECT_EQ(answer.message, answer.error);
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), "error");
  EXPECT_TRUE(Exists("s10.zip"));
  const auto made = Made();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].status, "failed");
  EXPECT_EQ(made[0].error, answer.error);
  // No bundle came of the run, so the entry records the failure and a size of 0.
  EXPECT_EQ(made[0].sizeBytes, 0);
  auto listed = module_->ListBackupRuns();
  ASSERT_TRUE(listed.success);
  for (const BackupRun& r : listed.data) {
    if (r.uuid == made[0].uuid) {
      EXPECT_EQ(r.status, "failed");
    }
  }
}

TEST_F(ModuleTest, ADamagedDatabaseStopsRotationFromDeletingAnything) {
  SeedCatalog(Scheduled(11));
  // The damage mark belongs to the process and not to the station, so it is cleared before the
  // test and again below; otherwise it would carry over into other tests.
  database::ResetDamageForTesting();
  database::MarkDatabaseDamaged("database disk image is malformed");
  module_->rotate();
  EXPECT_TRUE(Exists("s10.zip"));
  EXPECT_EQ(Entries().size(), 11u);
  database::ResetDamageForTesting();
  // The same catalog rotates once the mark is gone, which shows that the mark alone held it back.
  // With a damaged database the old bundles may be the last good copies.
  module_->rotate();
  EXPECT_FALSE(Exists("s10.zip"));
}

// ---------- the secondary folder ----------

TEST(SecondaryOrderTest, TheNewestBundlesStayByTimeStampWhateverTheirPrefix) {
  // The day goes into both the date and the suffix: backup(3) is
  // norvessa-backup-2026-03-03_09-00-00-0190aa03.zip.
  const auto backup = [](int day) {
    return fmt::format("norvessa-backup-2026-03-{:02}_09-00-00-0190aa{:02}.zip", day, day);
  };
  // Dated in February, so older than each name from backup. As plain text "before-restore" sorts
  // after "backup", so ordering by the whole name would take these for the newest and prune the
  // daily ones.
  const auto before = [](int day) {
    return fmt::format("norvessa-before-restore-2026-02-{:02}_09-00-00-0190bb{:02}.zip", day, day);
  };
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::set<std::string> pruned;
  };
  std::vector<Case> cases;
  {
    // Ten restore attempts in February, then five daily bundles in March: the five daily
    // ones are the newest and stay, with the five newest pre-restore bundles.
    Case c{"10 before-restore and 5 backup bundles", {}, {}};
    for (int d = 1; d <= 10; ++d) c.names.push_back(before(d));
    for (int d = 1; d <= 5; ++d) c.names.push_back(backup(d));
    // Fifteen names with ten kept leave five to prune, the before-restore bundles of 1 to 5
    // February.
    for (int d = 1; d <= 5; ++d) c.pruned.insert(before(d));
    cases.push_back(c);
  }
  {
    Case c{"13 daily bundles lose the 3 oldest", {}, {}};
    for (int d = 1; d <= 13; ++d) c.names.push_back(backup(d));
    for (int d = 1; d <= 3; ++d) c.pruned.insert(backup(d));
    cases.push_back(c);
  }
  {
    // Other names never count and are never touched.
    Case c{"other names", {}, {}};
    for (int d = 1; d <= 10; ++d) c.names.push_back(backup(d + 10));
    // Most of these carry dates older than the ten real bundles, so they would be pruned if they
    // counted. They differ in letter case, in what follows ".zip" or in a leading ".tmp-", and the
    // match has to be exact. The expected set stays empty.
    for (std::string other :
         {std::string("holiday.zip"), std::string("NORVESSA-BACKUP-2020-01-01_00-00-00-x.zip"),
          backup(1).substr(0, backup(1).size() - 4) + ".ZIP", std::string("norvessa-backup-x.zip.part"),
          std::string(".tmp-0123456789ab-") + backup(2)}) {
      c.names.push_back(other);
    }
    cases.push_back(c);
  }
  {
    Case c{"one second apart, same stamp: the higher name stays", {}, {}};
    for (int d = 1; d <= 10; ++d) c.names.push_back(backup(d + 10));
    c.names.push_back("norvessa-backup-2026-03-11_09-00-00-0190aa00.zip");
    // It shares the stamp of backup(11), whose name ends in 0190aa11. The stamp cannot decide, so
    // the lower name, 0190aa00, goes.
    c.pruned.insert("norvessa-backup-2026-03-11_09-00-00-0190aa00.zip");
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as sets, because the order of the answer does not matter.
    auto pruned = SecondaryNamesToPrune(c.names, 10);
    EXPECT_EQ(std::set<std::string>(pruned.begin(), pruned.end()), c.pruned);
  }
}

// Adds a second folder beside the data folder and starts the module with a context whose task
// runner acts at once. SetUp is virtual, so a test that calls it again for a new case gets this
// version, with a newly started module.
class MirrorTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    folder_ = station_->data_dir().parent_path() / "usb-disk";
    // Other tasks, such as the scheduler, are dropped, so no backup runs except those the test
    // asks for.
    ctx_.start_task = [](std::string name, std::function<void(std::stop_token)> body) {
      if (name == "backup mirror") body({});  // at once, so the test sees its outcome
    };
    module_->Startup(ctx_);
  }
  // Writes the setting and the marker directly, without going through the picker. The marker
  // carries the same name as station_name in Make, since the mirror accepts only a folder marked
  // for its own station.
  void Choose(const fs::path& folder, bool marked = true) {
    ASSERT_TRUE(EnsureDir(folder, 0700));
    ASSERT_TRUE(writeSecondaryConfig(station_->data_dir(), folder.string()));
    if (marked) {
      ASSERT_TRUE(writeSecondaryMarker(folder, "reception-pc", kNow));
    }
  }
  // A manual backup, and its copy in the chosen folder with the same bytes and a mirror
  // outcome that says so.
  void BackUpAndFindTheCopy(RunAnswer& answer, fs::path& copy) {
    // The results leave through reference parameters because ASSERT macros need a void function.
    // Such a failure returns only from here, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    answer = module_->RunBackupNow();
    ASSERT_TRUE(answer.success) << answer.error;
    copy = folder_ / fs::path(answer.data.filePath).filename();
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(fileSHA256(copy).value(), fileSHA256(answer.data.filePath).value());
    auto last = module_->lastMirror();
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->ok) << last->error;
    EXPECT_EQ(last->error, "");
  }
  // Uses the error_code forms so that a folder that does not exist gives an empty list instead of
  // an exception; one of the cases below relies on it.
  std::vector<std::string> Bundles(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (IsBundleName(it->path().filename().string())) out.push_back(it->path().filename());
    }
    return out;
  }
  fs::path folder_;
  ModuleContext ctx_;
};

TEST_F(MirrorTest, EachBackupIsCopiedIntoTheMarkedFolder) {
  Choose(folder_);
  RunAnswer answer;
  fs::path copy;
  ASSERT_NO_FATAL_FAILURE(BackUpAndFindTheCopy(answer, copy));
  // A bundle of the same name there is replaced.
  ASSERT_TRUE(Put(copy, "stale"));
  // Called directly with the finished bundle, so the same name is copied again without a new
  // backup.
  module_->mirrorToSecondary(answer.data.filePath);
  EXPECT_EQ(fileSHA256(copy).value(), fileSHA256(answer.data.filePath).value());
}

// When a disk is not connected, its mount point is often just an empty folder on the main disk,
// and a copy written there would protect nothing. The marker on the disk itself tells the two
// apart. In each case the backup succeeds and only the mirror reports a failure.
TEST_F(MirrorTest, AFolderWithoutThisStationsMarkerGetsNothing) {
  struct Case {
    const char* name;
    bool exists;
    std::string marker;  // empty: none
  };
  for (const Case& c : std::vector<Case>{
           {"an empty mount point", true, ""},
           {"another station's marker", true, R"({"installationId":"front-desk","chosenAt":"x"})"},
           {"a damaged marker", true, "{not json"},
           {"a folder that does not exist", false, ""},
       }) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Choose is not used here, as it would create the folder and put a valid marker in it.
    ASSERT_TRUE(writeSecondaryConfig(station_->data_dir(), folder_.string()));
    if (c.exists) {
      ASSERT_TRUE(EnsureDir(folder_, 0700));
    }
    if (!c.marker.empty()) {
      ASSERT_TRUE(Put(folder_ / ".norvessa-secondary", c.marker));
    }
    RunAnswer answer = module_->RunBackupNow();
    ASSERT_TRUE(answer.success) << answer.error;
    EXPECT_EQ(fs::exists(folder_), c.exists) << "the folder must never be created";
    EXPECT_TRUE(Bundles(folder_).empty());
    auto last = module_->lastMirror();
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(last->ok);
    const std::string text = "the secondary backup folder " + folder_.string() +
                             " is not available (is its disk connected?)";
    EXPECT_EQ(last->error, text);
    bool logged = false;
    for (const auto& l : station_->Lines()) logged |= l == "backup: " + text;
    EXPECT_TRUE(logged);
    fs::remove_all(folder_);
  }
}

TEST_F(MirrorTest, NoFolderChosenMirrorsNothing) {
  ASSERT_TRUE(module_->RunBackupNow().success);
  // No value means that no mirror was tried, which differs from one that failed.
  EXPECT_FALSE(module_->lastMirror().has_value());
  Choose(folder_);
  // The folder and its marker are still in place, so only the changed setting can keep the copy
  // away.
  ASSERT_TRUE(writeSecondaryConfig(station_->data_dir(), ""));
  ASSERT_TRUE(module_->RunBackupNow().success);
  EXPECT_TRUE(Bundles(folder_).empty());
  // A damaged settings file reads as no folder.
  ASSERT_TRUE(Put(station_->data_dir() / "backup-secondary.json", "{\"folder\": "));
  EXPECT_EQ(readSecondaryConfig(station_->data_dir()), "");
}

TEST_F(MirrorTest, AMirrorPrunesTheFolderAndItsOwnStaleTemporaryFiles) {
  Choose(folder_);
  // These twelve and the new bundle make thirteen. Ten stay: the new one and 4 to 12 January, so 1
  // to 3 January go.
  for (int d = 1; d <= 12; ++d) {
    ASSERT_TRUE(Put(folder_ / fmt::format("norvessa-backup-2020-01-{:02}_09-00-00-aaaa.zip", d),
                    "old"));
  }
  ASSERT_TRUE(Put(folder_ / "holiday.zip", "not ours"));
  // Three temporary names for three outcomes: the first is old and goes, the second is recent and
  // may belong to a copy still being written, and the third is old but not named like a mirror's
  // file, so it is left alone.
  const fs::path stale = folder_ / ".tmp-0123456789ab-norvessa-backup-2020-01-13_09-00-00-b.zip";
  const fs::path fresh = folder_ / ".tmp-ba9876543210-norvessa-backup-2020-01-14_09-00-00-c.zip";
  const fs::path foreign = folder_ / ".tmp-notes";
  for (const fs::path& p : {stale, fresh, foreign}) ASSERT_TRUE(Put(p, "half"));
  // The module's clock is the fake one: the stale file was last written an hour before it.
  const auto hour_before = std::chrono::system_clock::to_time_t(kNow - 1h);
  const auto just_now = std::chrono::system_clock::to_time_t(kNow - 1min);
  for (auto [path, t] : {std::pair{stale, hour_before}, std::pair{fresh, just_now},
                         std::pair{foreign, hour_before}}) {
    // Access and write time are both set, to the whole second. Files just created carry the real
    // clock's time, which has no fixed relation to the fake clock the module compares with.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  RunAnswer answer = module_->RunBackupNow();
  ASSERT_TRUE(answer.success) << answer.error;
  const auto kept = Bundles(folder_);
  EXPECT_EQ(kept.size(), 10u);
  EXPECT_TRUE(fs::exists(folder_ / fs::path(answer.data.filePath).filename()));
  EXPECT_FALSE(fs::exists(folder_ / "norvessa-backup-2020-01-03_09-00-00-aaaa.zip"));
  EXPECT_TRUE(fs::exists(folder_ / "norvessa-backup-2020-01-04_09-00-00-aaaa.zip"));
  EXPECT_TRUE(fs::exists(folder_ / "holiday.zip"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(MirrorTest, ChoosingAFolderTestsItMarksItAndKeepsIt) {
  auto dialogs = std::make_shared<platform::FakeDialogs>();
  ctx_.dialogs = dialogs;
  // Started a second time so that the module receives the context that now holds the dialogs.
  module_->Startup(ctx_);
  ASSERT_TRUE(EnsureDir(folder_, 0700));
  // A user's file under a name the write test might choose; trying out the folder must neither
  // overwrite nor remove it.
  ASSERT_TRUE(Put(folder_ / ".norvessa-write-test", "the user's own file"));
  // An earlier valid choice. Each refused or cancelled pick below has to leave it in the settings.
  const fs::path kept = station_->data_dir().parent_path() / "kept";
  ASSERT_TRUE(EnsureDir(kept, 0700));
  ASSERT_TRUE(writeSecondaryConfig(station_->data_dir(), kept.string()));
  struct Case {
    const char* name;
    std::optional<Result<std::string>> dialog;  // absent: the page names the folder
    std::string folder;
    bool success;
    std::string message;
  };
  // Only cancelling counts as success, with nothing chosen. The last two cases lie within the data
  // folder, one of them through "..", so the path has to be resolved before it is compared. A copy
  // kept there would be lost together with the originals.
  const std::vector<Case> cases = {
      {"the picker fails", Result<std::string>(Fail(MakeError("no display"))), "", false,
       "Failed to open the folder picker"},
      {"the user cancels", Result<std::string>(std::string()), "", true, "Cancelled"},
      {"a folder that does not exist", Result<std::string>((folder_ / "gone").string()), "",
       false, "This folder isn't writable from here"},
      {"a relative folder from the page", std::nullopt, "usb-disk", false,
       "This folder isn't writable from here"},
      {"the backups folder", Result<std::string>(station_->backups().string()), "", false,
       "Choose a folder outside Norvessa's own data folder"},
      {"the data folder by another path", std::nullopt,
       (station_->backups() / "..").string(), false,
       "Choose a folder outside Norvessa's own data folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dialog) dialogs->Script(*c.dialog);
    TextAnswer answer = module_->PickSecondaryBackupFolder(c.folder);
    EXPECT_EQ(answer.success, c.success) << answer.error;
    EXPECT_EQ(answer.message, c.message);
    EXPECT_EQ(answer.data, "");
    // Success and an error text exclude each other, for the cancelled case too.
    EXPECT_EQ(answer.success, answer.error.empty()) << answer.error;
    EXPECT_EQ(module_->GetSecondaryBackupFolder().data, kept.string()) << "choice unchanged";
  }
  // A refused folder is neither created nor marked.
  EXPECT_FALSE(fs::exists(folder_ / "gone"));
  EXPECT_FALSE(fs::exists(station_->backups() / ".norvessa-secondary"));

  for (bool from_page : {false, true}) {
    SCOPED_TRACE(from_page ? "named by the page" : "through the picker");
    if (!from_page) dialogs->Script(folder_.string());
    TextAnswer answer = module_->PickSecondaryBackupFolder(from_page ? folder_.string() : "");
    ASSERT_TRUE(answer.success) << answer.error;
    EXPECT_EQ(answer.message, "Secondary backup folder set");
    EXPECT_EQ(answer.data, folder_.string());
    // The copy that follows each backup depends on this marker, so choosing a folder has to write
    // it and not just save the setting.
    EXPECT_TRUE(holdsSecondaryMarker(folder_, "reception-pc"));
    EXPECT_EQ(ReadFile(folder_ / ".norvessa-write-test").value(), "the user's own file");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder_)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".norvessa-secondary", ".norvessa-write-test"}));
  }
  // Four of the cases above script a dialog and the picker round adds one. Folders named by the
  // page open none, which this count confirms.
  ASSERT_EQ(dialogs->Folders().size(), 5u);
  EXPECT_EQ(dialogs->Folders()[0].title, "Choose a folder to also keep backups in");
  const auto got = module_->GetSecondaryBackupFolder();
  EXPECT_TRUE(got.success);
  EXPECT_EQ(got.message, "Secondary backup folder retrieved");
  EXPECT_EQ(got.data, folder_.string());

  TextAnswer cleared = module_->ClearSecondaryBackupFolder();
  EXPECT_TRUE(cleared.success);
  EXPECT_EQ(cleared.message, "Secondary backup folder cleared");
  EXPECT_EQ(module_->GetSecondaryBackupFolder().data, "");
  // Clearing keeps the file and stores an empty folder.
  EXPECT_EQ(Json::parse(ReadFile(station_->data_dir() / "backup-secondary.json").value()),
            (Json{{"folder", ""}}));
}

TEST_F(MirrorTest, TheLastMirrorsOutcomeIsAnsweredBesideTheFolder) {
  Choose(folder_);
  EXPECT_EQ(module_->GetSecondaryBackupFolder().lastMirrorAt, "");
  ASSERT_TRUE(module_->RunBackupNow().success);
  // The time comes from the fake clock, so it equals kNow, here with milliseconds.
  auto got = module_->GetSecondaryBackupFolder();
  EXPECT_EQ(got.lastMirrorAt, "2026-03-10T12:00:00.000Z");
  EXPECT_EQ(got.lastMirrorError, "");
  fs::remove(folder_ / ".norvessa-secondary");  // the disk was unplugged
  ASSERT_TRUE(module_->RunBackupNow().success);
  got = module_->GetSecondaryBackupFolder();
  EXPECT_NE(got.lastMirrorError.find("is not available (is its disk connected?)"),
            std::string::npos);
  const Json json = jsonrec::ToJson(got);
  EXPECT_EQ(json["lastMirrorError"], got.lastMirrorError);
}

// A FAT32 disk, as a USB stick is formatted: an image made with mkfs.vfat, mounted through
// a loop device in this test's own mount namespace. Empty with the reason when it cannot.
std::string MountFatImage(const fs::path& image, const fs::path& at, std::string& loop) {
  // Each step that fails returns its reason, which the caller shows when it skips the test; an
  // empty text means mounted. If only the mount fails, the loop device is released here, since the
  // caller takes over the device on success alone.
  if (!PrivateMounts()) return "needs a private mount namespace";
  if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) return "mkfs.vfat is missing";
  // truncate makes a sparse image, so the 64 MB take up hardly any space. The paths stand in
  // single quotes, so they must not contain an apostrophe.
  if (std::system(fmt::format("truncate -s 64M '{}' && mkfs.vfat -F 32 '{}' >/dev/null 2>&1",
                              image.string(), image.string())
                      .c_str()) != 0) {
    return "mkfs.vfat failed";
  }
  FILE* p = ::popen(fmt::format("losetup -f --show '{}' 2>/dev/null", image.string()).c_str(), "r");
  if (p == nullptr) return "losetup failed";
  char buf[256] = {};
  // popen succeeds even when losetup itself fails, as it only starts a shell. A missing line of
  // output is therefore the sign that no device was attached.
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  ::pclose(p);
  if (!got) return "no loop device available";
  // losetup --show prints the device path followed by a newline, which would make the path invalid
  // for mount.
  loop = std::string(buf);
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == '\r')) loop.pop_back();
  if (!EnsureDir(at, 0700)) return "cannot make the mount point";
  if (::mount(loop.c_str(), at.c_str(), "vfat", 0, nullptr) != 0) {
    (void)std::system(fmt::format("losetup -d '{}'", loop).c_str());
    return fmt::format("mounting the FAT image failed: {}", std::strerror(errno));
  }
  return "";
}

TEST_F(MirrorTest, AFat32DiskTakesTheMirrorAndRefusesABundleOver4GiB) {
  // Beside the station, whose path holds apostrophes the shell commands would trip on.
  const fs::path image_dir = MakePrivateTempDir("nv-fat").value();
  const fs::path image = image_dir / "usb.img";
  // Declared before the mount is tried, so the folder also goes when the test is skipped. Locals
  // are destroyed in reverse order, so the loop device is detached before its image is removed.
  struct RemoveImage {
    fs::path dir;
    ~RemoveImage() { fs::remove_all(dir); }
  } remove_image{image_dir};
  std::string loop;
  if (const std::string why = MountFatImage(image, folder_, loop); !why.empty()) {
    GTEST_SKIP() << "no FAT32 image: " << why;
  }
  mounts_.push_back(folder_);
  struct Detach {
    std::string loop;
    ~Detach() { (void)std::system(fmt::format("losetup -d '{}' 2>/dev/null", loop).c_str()); }
  } detach{loop};
  Choose(folder_);
  RunAnswer answer;
  fs::path copy;
  ASSERT_NO_FATAL_FAILURE(BackUpAndFindTheCopy(answer, copy));
  std::optional<MirrorOutcome> last;

  // A sparse 5 GiB bundle: FAT32 holds no file over 4 GiB.
  const fs::path big = station_->backups() / "norvessa-backup-2026-03-10_12-00-00-big.zip";
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 5 << 30 is 5,368,709,120 bytes, beyond FAT32's largest file of 4,294,967,295. ftruncate sets
    // the length without writing data, so the station's disk does not need that space.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
    ::close(fd);
  }
  // The file is no real bundle and has no catalog entry; the mirror only needs a path, so it can
  // be handed over directly.
  module_->mirrorToSecondary(big);
  last = module_->lastMirror();
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(last->ok);
  EXPECT_EQ(last->error, "the disk's file system can't hold files over 4 GiB");
  EXPECT_EQ(module_->GetSecondaryBackupFolder().lastMirrorError,
            "the disk's file system can't hold files over 4 GiB");
  EXPECT_FALSE(fs::exists(folder_ / big.filename()));
  for (const auto& e : fs::directory_iterator(folder_)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-")) << e.path();
  }
}

TEST_F(MirrorTest, AFileTooLargeForTheDiskIsNamedSoInTheLastMirror) {
  // The kernel's answer to a write past what the file system holds (FAT32 beyond 4 GiB) is
  // EFBIG; a file-size limit on this process draws the same answer from any disk.
  Choose(folder_);
  RunAnswer answer = module_->RunBackupNow();
  ASSERT_TRUE(answer.success) << answer.error;
  const fs::path copy = folder_ / fs::path(answer.data.filePath).filename();
  // Removed so that its absence at the end shows that the failed copy left nothing under the final
  // name.
  fs::remove(copy);
  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Going over the limit sends SIGXFSZ, which by default ends the process. Only when it is ignored
  // does write return EFBIG, the error under test.
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  // Only the soft limit is lowered, so the process may raise it again. It applies to every file
  // the process writes, so it is lifted straight after the mirror and before the checks.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  module_->mirrorToSecondary(answer.data.filePath);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, old_handler);
  auto last = module_->lastMirror();
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(last->ok);
  EXPECT_EQ(last->error, "the disk's file system can't hold files over 4 GiB");
  EXPECT_FALSE(fs::exists(copy));
}

// ---------- the history ----------

TEST_F(ModuleTest, TheHistoryListsTheFiftyNewest) {
  // s0 is one hour old and each next one a day older, so the fifty newest are s0 to s49 and the
  // ten from s50 on are left out.
  SeedCatalog(Scheduled(60, 1h));
  auto listed = module_->ListBackupRuns();
  ASSERT_TRUE(listed.success);
  EXPECT_EQ(listed.message, "Backup history retrieved successfully");
  ASSERT_EQ(listed.data.size(), 50u);
  EXPECT_EQ(listed.data.front().uuid, "u-s0.zip");
  EXPECT_EQ(listed.data.back().uuid, "u-s49.zip");
}

TEST_F(ModuleTest, AnEmptyHistoryIsAnEmptyList) {
  auto listed = module_->ListBackupRuns();
  ASSERT_TRUE(listed.success);
  // The page gets [] and not null when there are no backups.
  EXPECT_EQ(jsonrec::ToJson(listed)["data"], Json::array());
}

// RunFromEntry compares the entry with the receipt of the last restore. Either match is enough:
// the same UUID, or the same file after the path is normalised, so that "/data/backups/./a.zip"
// equals "/data/backups/a.zip".
TEST(BackupRunTest, TheRestoredBackupIsMarkedByUuidOrByPath) {
  BackupCatalogEntry entry;
  entry.uuid = "u-1";
  entry.filePath = "/data/backups/a.zip";
  entry.createdAt = "2026-03-10T12:00:00Z";
  entry.stationName = "reception-pc";
  struct Case {
    const char* name;
    std::string uuid;
    std::string path;
    bool marked;
  };
  for (const Case& c : std::vector<Case>{
           {"by uuid", "u-1", "", true},
           {"by path, another uuid", "u-2", "/data/backups/./a.zip", true},
           {"neither", "u-2", "/data/backups/b.zip", false},
       }) {
    SCOPED_TRACE(c.name);
    RestoreReceipt receipt;
    receipt.present = true;
    receipt.backupUuid = c.uuid;
    receipt.bundlePath = c.path;
    receipt.appliedAt = "2026-03-11T08:00:00.000Z";
    BackupRun run = RunFromEntry(entry, receipt);
    EXPECT_EQ(run.restoredAt, c.marked ? receipt.appliedAt : "");
    EXPECT_EQ(run.stationName, "reception-pc");
  }
  // With a default receipt the run was never restored, and restoredAt is left out of the JSON,
  // while sizeBytes stays although the entry never set it. The list fixes the exact set of keys
  // and their order.
  const Json json = jsonrec::ToJson(RunFromEntry(entry, {}));
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "kind", "origin", "filePath", "sizeBytes",
                                            "status", "createdAt", "stationName"}));
}

// ---------- a kill at any moment ----------

int CrashSeconds() {
  const char* v = std::getenv("NORVESSA_BACKUP_CRASH_SECONDS");
  // Eight seconds when the variable is unset, zero, negative or not a number, since atoi gives 0
  // for text without digits.
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 8;
}

// A process that commits numbered rows, acknowledging each on a pipe, while it takes
// backups in a loop, killed at random moments: every acknowledged row survives, the
// database and the catalog read, every completed entry's bundle is whole and checked, and
// the next start leaves no temporary file.
TEST_F(ModuleTest, AKillAtAnyMomentLosesNoCommittedRowAndListsNoBrokenBackup) {
  // The module and the station's connections are closed before the fork, because an SQLite
  // connection must not be carried into a child process. Parent and child each open their own.
  module_.reset();
  station_->Close();
  // A fixed seed repeats the same sequence of delays; where each kill lands still depends on the
  // machine.
  std::mt19937 gen(11);
  std::set<int> acknowledged;
  int kills = 0;
  int verified = 0;
  // For a fixed time, and on a loaded machine on until some run has finished a bundle.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(CrashSeconds());
  const auto hard_until = until + 60s;
  while (std::chrono::steady_clock::now() < until ||
         (verified == 0 && std::chrono::steady_clock::now() < hard_until)) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A row committed but killed before its acknowledgement is not taken again.
    const int first_row = kills * 1'000'000;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves only through _exit, so it never runs the parent's exit handlers or goes on
    // with the tests. The codes 2, 4 and 5 say which step failed and appear in the parent's
    // message.
    if (pid == 0) {
      ::close(fds[0]);
      if (!station_->Open(/*apply_schema=*/false)) ::_exit(2);
      std::thread writer([&] {
        // Each run starts at its own million, run 3 at 3,000,000 for example, so a UUID committed
        // in an earlier run is not inserted again.
        for (int n = first_row;; ++n) {
          auto inserted = RunSql(station_->pool(),
                                 fmt::format("INSERT INTO patients (uuid, first_name, "
                                             "last_name) VALUES ('c-{}', 'F', 'L')",
                                             n));
          if (!inserted) {
            std::fprintf(stderr, "insert: %s\n", inserted.error().message.c_str());
            ::_exit(4);
          }
          // Sent only after the insert has returned, so a number in the pipe stands for a
          // committed row. A write this small reaches a pipe whole or not at all, so a kill cannot
          // leave half a number. The parent reads only after the kill, so a full pipe makes the
          // writer wait.
          if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(5);
        }
      });
      ModuleOptions options;
      options.protector = &station_->protector();
      auto module = NewModule(station_->pool(), station_->data_dir(), "1.0.17", nullptr,
                              nullptr, options);
      // Runs until the kill and ignores the answers; the parent judges the bundles by what is on
      // disk.
      for (;;) (void)module->RunBackupNow();
    }
    ::close(fds[1]);
    // Past the fixed time no bundle has finished yet: the database has grown and the machine
    // is slow (a sanitizer build under load), so the child gets long enough to finish one.
    const bool extended = std::chrono::steady_clock::now() >= until;
    // Normally 50 to 1249 ms, so that kills fall at different points of a run; 1000 to 5999 ms
    // once the time is extended.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(extended ? 1000 + gen() % 5000 : 50 + gen() % 1200));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that exited by itself hit an error, and its round would prove nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    int n = 0;
    // Numbers written before the kill stay in the pipe. The loop ends at end of file, which comes
    // only because the parent closed its own write end and the child is dead.
    while (::read(fds[0], &n, sizeof n) == sizeof n) {
      acknowledged.insert(n);
    }
    ::close(fds[0]);
    ++kills;
    SCOPED_TRACE(kills);

    ASSERT_TRUE(station_->Open(/*apply_schema=*/false));
    {
      // The lease ends with this block, so the connection is back in the pool before the module is
      // made and the station closes.
      auto lease = station_->pool().Acquire();
      ASSERT_TRUE(lease);
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(lease->get(),
                                   "SELECT count(*) FROM patients WHERE uuid LIKE 'c-%'", -1,
                                   &stmt, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
      // Not equal, because a row may have been committed just before the kill cut off its
      // acknowledgement.
      EXPECT_GE(sqlite3_column_int64(stmt, 0), static_cast<int64_t>(acknowledged.size()));
      sqlite3_finalize(stmt);
      ASSERT_EQ(sqlite3_prepare_v2(lease->get(), "PRAGMA integrity_check", -1, &stmt, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
      sqlite3_finalize(stmt);
      ASSERT_EQ(sqlite3_prepare_v2(lease->get(), "SELECT 1 FROM patients WHERE uuid = ?", -1,
                                   &stmt, nullptr),
                SQLITE_OK);
      int missing = 0;
      // The count alone could hide a lost row behind an unacknowledged one, so each acknowledged
      // row is looked up by itself.
      for (int row : acknowledged) {
        const std::string uuid = fmt::format("c-{}", row);
        sqlite3_bind_text(stmt, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_ROW) ++missing;
        // The statement must be reset before the next round can bind a new value to it.
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
      EXPECT_EQ(missing, 0) << "acknowledged rows lost";
    }
    // Read before the module starts, so it shows the catalog as the kill left it, not after
    // Startup or the history has put it in order.
    auto catalog = readCatalog(station_->data_dir());
    ASSERT_TRUE(catalog) << catalog.error().message;
    for (const BackupCatalogEntry& e : catalog->entries) {
      if (e.status != "completed") continue;
      SCOPED_TRACE(e.filePath);
      auto manifest = readBundleManifest(e.filePath);
      ASSERT_TRUE(manifest && manifest->has_value());
      const fs::path db = station_->data_dir() / "check.db";
      ASSERT_TRUE(extractBundleEntry(e.filePath, "app.db", db));
      // The manifest's hash was recorded when the bundle was made, so equality shows that the
      // database inside is complete; the next check opens it as a database.
      EXPECT_EQ(fileSHA256(db).value(), (*manifest)->databaseSha256);
      EXPECT_TRUE(validateSQLiteFile(db, std::nullopt, &station_->protector()));
      fs::remove(db);
      // Bundles still listed from earlier rounds are checked and counted again, so this is the
      // number of checks and not of backups. The loop and the final test only need it above zero.
      ++verified;
    }
    Make();
    // Started with an empty context, so no scheduler runs and the folder holds only what the
    // clean-up leaves.
    module_->Startup({});
    for (const auto& f : fs::directory_iterator(station_->backups())) {
      EXPECT_FALSE(f.path().filename().string().starts_with(".tmp-")) << f.path();
    }
    for (const BackupRun& r : module_->ListBackupRuns().data) {
      if (r.status == "completed") {
        EXPECT_TRUE(fs::exists(r.filePath)) << r.filePath;
      }
    }
    // Back to the closed state that the next fork needs.
    module_.reset();
    station_->Close();
  }
  EXPECT_GT(kills, 2);
  EXPECT_FALSE(acknowledged.empty());
  EXPECT_GT(verified, 0) << "no backup was completed in " << kills << " runs";
  // The loop ends with the station closed; it is opened again so that TearDown finds it as it does
  // after the other tests.
  ASSERT_TRUE(station_->Open(/*apply_schema=*/false));
}

}  // namespace
}  // namespace norvessa::backup
