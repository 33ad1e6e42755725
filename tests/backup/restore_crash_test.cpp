// A pending restore applied by the real program, killed (SIGKILL) at random moments of its
// start and started again until no request remains. A start that is cut short may leave
// anything on disk; what counts is what the next start makes of it. So after every kill a
// copy of the data folder is resolved as a start would resolve it, stopped before it
// installs anything new, and must hold the old station whole (every old row, those only in
// the WAL included, the old images under the old images key) or the restored one exactly
// (the bundle's rows alone, its images under the installed key), never a mixture.
//
// The program runs in this test's private network namespace (its clinic server and its
// announcer may start) and with a private /tmp (its single-instance lock is machine-wide).
// The time spent killing is a few seconds; NORVESSA_RESTORE_CRASH_SECONDS makes it longer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/vfs/vfs.h"
#include "core/database/open.h"
#include "modules/backup/module.h"
#include "modules/backup/restore_apply.h"
#include "modules/backup/test_station.h"
#include "modules/imagestore/imagestore.h"
#include "modules/network/testing/private_network.h"

namespace norvessa::backup {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int kOldRows = 30;     // the first 20 checkpointed, the last 10 only in the WAL
constexpr int kWalRows = 10;
constexpr int kBundleRows = 12;
constexpr std::string_view kAccount = "acc-crash";
constexpr std::string_view kApiKey = "api-key-crash";

int CrashSeconds() {
  const char* v = std::getenv("NORVESSA_RESTORE_CRASH_SECONDS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 4;
}

void SetHome(const fs::path& root) {
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
}

// The station as the program finds it: the pool opened under the station key of the
// folders the environment names, with the schema.
std::unique_ptr<database::Pool> OpenLive(const fs::path& data, bool schema) {
  if (!database::vfs::RegisterAdiantumVfs()) return nullptr;
  database::PoolOptions options;
  options.open_string =
      database::EncryptedFileURI(data / "app.db", database::kMainPoolParameters).value();
  options.extra_pragmas = database::MainPoolPragmas();
  auto pool = database::Pool::Open(std::move(options));
  if (!pool) return nullptr;
  if (schema && (!database::sync::ApplyMigrations(**pool, database::schema::MigrationFiles()) ||
                 !database::sync::ApplyDatabaseSchema(**pool, database::schema::TableFiles()))) {
    return nullptr;
  }
  return std::move(*pool);
}

void Insert(database::Pool& pool, std::string_view who, int from, int to) {
  for (int i = from; i < to; ++i) {
    ASSERT_TRUE(RunSql(pool, fmt::format("INSERT INTO patients (uuid, first_name, last_name) "
                                         "VALUES ('{}-{}', 'F', 'L')",
                                         who, i)));
  }
}

// The patients' uuids of the database, or why it does not open.
Result<std::set<std::string>> Patients(const fs::path& data) {
  auto pool = OpenLive(data, false);
  if (!pool) return Failf("the database at {} does not open under its key files", data.string());
  auto lease = pool->Acquire();
  if (!lease) return Fail(lease.error());
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(lease->get(), "SELECT uuid FROM patients", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    return Failf("patients: {}", sqlite3_errmsg(lease->get()));
  }
  std::set<std::string> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  return out;
}

std::set<std::string> Numbered(std::string_view who, int n) {
  std::set<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(fmt::format("{}-{}", who, i));
  return out;
}

// The images of the folder, each decrypted under the data folder's images key.
std::map<std::string, std::string> Images(const fs::path& data) {
  std::map<std::string, std::string> out;
  imagestore::ImageStore store(data, protect::CurrentUser());
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data / "images", ec)) {
    const std::string name = e.path().filename().string();
    auto image = store.ReadAndDecryptLocalImage(name);
    out[name] = image ? *image : "<" + image.error().message + ">";
  }
  return out;
}

class RestoreCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << network::testing::PrivateNetworkProblem();
    }
    if (!PrivateMounts()) GTEST_SKIP() << "needs a private mount namespace";
    static const bool tmp = ::mount("tmpfs", "/tmp", "tmpfs", 0, "size=512m") == 0;
    if (!tmp) GTEST_SKIP() << "cannot mount a private /tmp";
    root_ = MakePrivateTempDir("nv-restore-crash").value();
  }
  void TearDown() override { fs::remove_all(root_); }

  // A station whose database holds the old rows (the last kWalRows only in its WAL) and
  // old images, with a restore scheduled of a bundle holding other rows and images: its
  // own earlier bundle, or another computer's transferable one (other keys, the same
  // account). The data folder is left as a program killed right after scheduling leaves it.
  fs::path Scheduled(const std::string& name, bool recovery) {
    const fs::path root = root_ / name;
    for (const char* sub : {"home", "data", "config"}) EXPECT_TRUE(EnsureDir(root / sub));
    const fs::path data = root / "data" / "norvessa";
    EXPECT_TRUE(EnsureDir(data));
    fs::path bundle;
    if (recovery) {
      Station other;  // its own folders, keys and protector
      EXPECT_TRUE(other.Open());
      Insert(other.pool(), "bundle", 0, kBundleRows);
      imagestore::ImageStore images(other.data_dir(), other.protector());
      EXPECT_TRUE(images.EncryptAndWriteLocalImage("bundle.png", "bundle image"));
      bundle = root / "transferable.zip";
      WrappedKeys keys{database::BuildRecoveryKeyBytes(kAccount, kApiKey, other.protector()).value(),
                       images.BuildImagesRecoveryKeyBytes(kAccount, kApiKey).value()};
      auto made = makeBackupBundle(other.Source(), bundle, NewUuidV7(), "transferable",
                                   SystemClock().Now(), keys);
      EXPECT_TRUE(made) << made.error().message;
    }
    SetHome(root);
    // A child commits and schedules, then dies without closing: the WAL keeps its rows.
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto pool = OpenLive(data, true);
      if (!pool) ::_exit(2);
      imagestore::ImageStore images(data, protect::CurrentUser());
      auto fail = [](std::string_view why) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(why.size()), why.data());
        ::_exit(3);
      };
      ModuleOptions options;
      options.images = std::shared_ptr<imagestore::ImageStore>(&images, [](auto*) {});
      options.credentials = []() -> Result<storage::AccountCredentials> {
        return storage::AccountCredentials{std::string(kAccount), std::string(kApiKey), ""};
      };
      auto module = NewModule(*pool, data, "1.0.17", []() -> Result<bool> { return false; },
                              nullptr, options);
      if (!recovery) {
        Insert(*pool, "bundle", 0, kBundleRows);
        if (!images.EncryptAndWriteLocalImage("bundle.png", "bundle image")) fail("image");
        RunAnswer made = module->RunBackupNow();
        if (!made.success) fail(made.error);
        bundle = made.data.filePath;
        if (!RunSql(*pool, "DELETE FROM patients")) fail("delete");
        fs::remove(data / "images" / "bundle.png");
      }
      Insert(*pool, "old", 0, kOldRows - kWalRows);
      if (!images.EncryptAndWriteLocalImage("old.png", "old image")) fail("image");
      if (!RunSql(*pool, "PRAGMA wal_checkpoint(TRUNCATE)")) fail("checkpoint");
      if (!RunSql(*pool, "PRAGMA wal_autocheckpoint=0")) fail("autocheckpoint");
      Insert(*pool, "old", kOldRows - kWalRows, kOldRows);
      RestoreAnswer scheduled = recovery ? module->PickAndRecoverBackupFile(bundle.string())
                                         : module->RestoreFromBackup(bundle.string());
      if (!scheduled.success) fail(scheduled.message + ": " + scheduled.error);
      std::fflush(nullptr);
      ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the scheduling child ended with " << status;
    EXPECT_TRUE(fs::exists(WithSuffix(data / "app.db", kPendingRestoreSuffix)));
    EXPECT_GT(fs::file_size(data / "app.db-wal"), 0u) << "rows only in the WAL";
    return root;
  }

  // The program started on the station of `root`; killed after `after`, or, without a
  // time, left to run until the request is gone and then killed.
  void Start(const fs::path& root, std::optional<std::chrono::microseconds> after) {
    const fs::path data = root / "data" / "norvessa";
    const pid_t pid = ::fork();
    if (pid == 0) {
      SetHome(root);
      const std::string out = (root / "out").string();
      std::freopen(out.c_str(), "a", stdout);
      std::freopen(out.c_str(), "a", stderr);
      ::execl(NORVESSA_PROGRAM, "norvessa", "--browser", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (after) {
      std::this_thread::sleep_for(*after);
    } else {
      // Waits on what it checks: the request gone, or the program gone.
      const fs::path request = WithSuffix(data / "app.db", kPendingRestoreSuffix);
      while (fs::exists(request) && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(1ms);
      }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  // What the next start makes of the folder, on a copy: resolved, and stopped before it
  // would install anything again. Returns "old", "restored", or what is wrong.
  std::string Resolved(const fs::path& root, bool recovery) {
    const fs::path copy = root_ / "resolved";
    fs::remove_all(copy);
    EXPECT_TRUE(EnsureDir(copy / "data"));
    fs::copy(root / "data" / "norvessa", copy / "data" / "norvessa",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    SetHome(copy);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);  // the same user's protection
    const fs::path data = copy / "data" / "norvessa";
    ApplyOptions options;
    options.fault = [](std::string_view step) -> Status {
      return step == kJournalChecked ? Failf("stop before installing") : Ok();
    };
    (void)ApplyPendingRestore(data, "1.0.17", options);
    auto patients = Patients(data);
    const auto images = Images(data);
    SetHome(root);
    if (!patients) return patients.error().message;
    if (*patients == Numbered("old", kOldRows) &&
        images == std::map<std::string, std::string>{{"old.png", "old image"}}) {
      return "old";
    }
    if (*patients == Numbered("bundle", kBundleRows) &&
        images == std::map<std::string, std::string>{{"bundle.png", "bundle image"}}) {
      return "restored";
    }
    std::string what = fmt::format("{} {} patients, images:", recovery ? "recovery" : "local",
                                   patients->size());
    for (const auto& [name, content] : images) what += " " + name + "=" + content;
    return what;
  }

  fs::path root_;
};

TEST_F(RestoreCrashTest, AKilledApplyEndsWithTheOldOrTheRestoredStationNeverAMixture) {
  // How long a whole apply takes here, on the first station: the kills fall within it.
  const fs::path first = Scheduled("calibration", false);
  const auto started = Steady::now();
  Start(first, std::nullopt);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - started);
  ASSERT_EQ(Resolved(first, false), "restored");

  std::mt19937 gen(73);
  int kills = 0, restored = 0;
  std::map<std::string, int> seen;
  const auto until = Steady::now() + std::chrono::seconds(CrashSeconds());
  for (int round = 0; Steady::now() < until || round < 2; ++round) {
    const bool recovery = round % 2 == 1;
    SCOPED_TRACE(fmt::format("round {} ({})", round, recovery ? "recovery" : "local"));
    const fs::path root = Scheduled(fmt::format("round-{}", round), recovery);
    const fs::path data = root / "data" / "norvessa";
    const fs::path request = WithSuffix(data / "app.db", kPendingRestoreSuffix);
    for (int attempt = 0; fs::exists(request); ++attempt) {
      // Past a few dozen kills the start is left to finish, so every round ends.
      std::optional<std::chrono::microseconds> after;
      if (attempt < 40) {
        after = std::chrono::microseconds(gen() % (whole.count() * 13 / 10 + 1));
      }
      Start(root, after);
      if (after) ++kills;
      const std::string state = Resolved(root, recovery);
      ++seen[state];
      ASSERT_TRUE(state == "old" || state == "restored")
          << "after a kill at " << (after ? after->count() : -1) << " us: " << state;
      if (!fs::exists(request)) break;
    }
    // The request is gone: the station is the restored one, as it is on disk.
    EXPECT_EQ(Patients(data).value_or(std::set<std::string>{}), Numbered("bundle", kBundleRows));
    EXPECT_EQ(Images(data), (std::map<std::string, std::string>{{"bundle.png", "bundle image"}}));
    EXPECT_EQ(NeedsPostRestoreReconcile(data), (std::pair<bool, bool>{true, recovery}));
    for (const char* name : {"app.db", "app.db-wal", ".db_encryption_key", ".images_encryption_key"}) {
      EXPECT_FALSE(fs::exists(WithSuffix(data / name, kBeforeSwapSuffix))) << name;
    }
    ++restored;
    fs::remove_all(root);
  }
  EXPECT_GE(restored, 2);
  EXPECT_GT(kills, 2);
  std::printf("apply %lld us; %d kills over %d restores; resolved: old %d, restored %d\n",
              static_cast<long long>(whole.count()), kills, restored, seen["old"],
              seen["restored"]);
}

}  // namespace
}  // namespace norvessa::backup
