// The transferable backup through the module, on a station of the tests' own: who may make
// one, what a cancel, a failure and a saved one leave behind, the saved file's layout and
// mode, and the keys it carries unwrapped on another computer of the same account.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bridge/events.h"
#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/open.h"
#include "core/jwt/jwt.h"
#include "core/security/security.h"
#include "modules/backup/catalog.h"
#include "modules/backup/module.h"
#include "modules/backup/test_station.h"
#include "modules/imagestore/imagestore.h"
#include "platform/dialogs/fake_dialogs.h"

namespace norvessa::backup {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kAdminPassword = "correct horse battery";

int64_t CountOf(database::Pool& pool, const std::string& sql) {
  auto lease = pool.Acquire();
  if (!lease) return -1;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(lease->get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
  const int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  return n;
}

class TransferableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.reset();
    station_.reset();
    station_ = std::make_unique<Station>();
    ASSERT_TRUE(station_->Open());
    jwt::InitSecret();
    images_ = std::make_shared<imagestore::ImageStore>(station_->data_dir(), station_->protector());
    ASSERT_TRUE(images_->EncryptAndWriteLocalImage("x-ray.png", "the x-ray"));
    dialogs_ = std::make_shared<platform::FakeDialogs>();
    events_.SetSink([this](std::string frame) {
      const Json f = Json::parse(frame);
      const Json& d = f.contains("data") ? f["data"] : f;
      if (d.value("operation", "") == "transferable") phases_.push_back(d["phase"]);
    });
    events_.SetReady(true);
    admin_ = Employee("admin", "admin1", true);
    Make();
  }
  void TearDown() override {
    module_.reset();
    station_.reset();
  }

  void Make() {
    ModuleOptions options;
    options.protector = &station_->protector();
    options.station_name = "reception-pc";
    options.images = images_;
    options.credentials = [this]() -> Result<storage::AccountCredentials> {
      return account_;
    };
    module_ = NewModule(station_->pool(), station_->data_dir(), "1.0.17", nullptr,
                        [this] { return is_server_; }, options);
    ModuleContext ctx;
    ctx.events = &events_;
    ctx.dialogs = dialogs_;
    module_->Startup(ctx);
  }

  // An employee with the password, and a fresh token for it.
  std::string Employee(std::string_view role, std::string_view name, bool active) {
    const std::string uuid = fmt::format("emp-{}", name);
    const std::string hash = security::HashPassword(kAdminPassword).value();
    EXPECT_TRUE(RunSql(station_->pool(),
                       fmt::format("INSERT INTO employees (uuid, employee_number, role_id, "
                                   "username, full_name, password_hash, is_active) SELECT '{}', "
                                   "{}, r.id, '{}', '{}', '{}', {} FROM roles r WHERE r.name = '{}'",
                                   uuid, 20000 + (++employees_), name, name, hash,
                                   active ? 1 : 0, role)));
    return jwt::GenerateToken(employees_, uuid, name, role).value();
  }

  std::vector<std::string> BackupsFolder() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(station_->backups())) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }
  int64_t Exports() {
    return CountOf(station_->pool(),
                 "SELECT count(*) FROM audit_logs WHERE operation_type = 'export' AND "
                 "entity_type = 'backup'");
  }
  std::string GeneratedAt() {
    return readTransferableBackupState(station_->data_dir()).value().generatedAt;
  }

  std::unique_ptr<Station> station_;
  std::shared_ptr<imagestore::ImageStore> images_;
  std::shared_ptr<platform::FakeDialogs> dialogs_;
  bridge::EventEmitter events_;
  std::vector<std::string> phases_;
  storage::AccountCredentials account_{"acc-1", "api-key-1", ""};
  bool is_server_ = true;
  int employees_ = 0;
  std::string admin_;
  std::unique_ptr<Module> module_;
};

TEST_F(TransferableTest, RefusalsAndFailuresLeaveNoFileAndRecordNothing) {
  const fs::path chosen = station_->data_dir().parent_path() / "usb" / "t.zip";
  ASSERT_TRUE(EnsureDir(chosen.parent_path()));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string token;  // empty: the administrator's
    std::string password{kAdminPassword};
    std::string message;
    std::string error;  // empty: not compared
    bool snapshot;      // a snapshot was taken (the bundle's phases were reported)
    bool dialog;        // the save dialog was opened
  };
  const std::vector<Case> cases = {
      {"a client station", [&] { is_server_ = false; }, "", std::string(kAdminPassword),
       std::string(kClientMessage), std::string(kClientError), false, false},
      {"a deactivated administrator", {}, Employee("admin", "gone", false),
       std::string(kAdminPassword), "Employee authentication required", "", false, false},
      {"a manager", {}, Employee("manager", "m1", true), std::string(kAdminPassword),
       "Admin role required", "forbidden", false, false},
      {"a doctor", {}, Employee("doctor", "d1", true), std::string(kAdminPassword),
       "Admin role required", "forbidden", false, false},
      {"a wrong password", {}, "", "wrong", "Incorrect password", "incorrect password", false,
       false},
      {"no account credentials",
       [&] { account_ = {}; }, "", std::string(kAdminPassword), "Failed to prepare the recovery key",
       "account_id and api_key are required to wrap the recovery key", false, false},
      {"an empty API key", [&] { account_.APIKey.clear(); }, "", std::string(kAdminPassword),
       "Failed to prepare the recovery key",
       "account_id and api_key are required to wrap the recovery key", false, false},
      {"the dialog cannot open",
       [&] { dialogs_->Script(Fail(MakeError("no portal"))); }, "", std::string(kAdminPassword),
       "Failed to open the save dialog", "no portal", true, true},
      {"the user cancels", [&] { dialogs_->Script(std::string()); }, "", std::string(kAdminPassword),
       "Cancelled", "", true, true},
      {"the chosen folder is gone",
       [&] { dialogs_->Script((chosen.parent_path() / "gone" / "t.zip").string()); }, "",
       std::string(kAdminPassword), "Failed to write the backup file", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    is_server_ = true;
    account_ = {"acc-1", "api-key-1", ""};
    phases_.clear();
    const size_t saves = dialogs_->Saves().size();
    if (c.arrange) c.arrange();
    TextAnswer answer =
        module_->GenerateTransferableBackup(c.token.empty() ? admin_ : c.token, c.password);
    EXPECT_EQ(answer.success, c.message == "Cancelled");
    EXPECT_EQ(answer.message, c.message);
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error, c.error);
    }
    EXPECT_EQ(answer.data, "");
    EXPECT_EQ(!phases_.empty(), c.snapshot);
    if (c.snapshot) {
      EXPECT_EQ(phases_.front(), "snapshot");
    }
    EXPECT_EQ(dialogs_->Saves().size() - saves, c.dialog ? 1u : 0u);
    EXPECT_EQ(BackupsFolder(), std::vector<std::string>{}) << "nothing of the run remains";
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_EQ(GeneratedAt(), "");
    EXPECT_EQ(Exports(), 0);
  }
}

TEST_F(TransferableTest, ASavedBackupHoldsBothWrappedKeysAndIsRecordedButNotCatalogued) {
  const fs::path chosen = station_->data_dir().parent_path() / "usb" / "t.zip";
  ASSERT_TRUE(EnsureDir(chosen.parent_path()));
  dialogs_->Script(chosen.string());
  TextAnswer answer = module_->GenerateTransferableBackup("Bearer " + admin_, std::string(kAdminPassword));
  ASSERT_TRUE(answer.success) << answer.message << ": " << answer.error;
  EXPECT_EQ(answer.message, "Transferable backup saved");
  EXPECT_EQ(answer.data, chosen.string());

  const auto saves = dialogs_->Saves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_TRUE(saves[0].default_filename.starts_with("norvessa-transferable-backup-"));
  EXPECT_TRUE(saves[0].default_filename.ends_with(".zip"));
  EXPECT_EQ(saves[0].default_filename.size(), std::string("norvessa-transferable-backup-").size() + 19 + 4);
  EXPECT_EQ(saves[0].filter.display_name, "Norvessa Backup (*.zip)");
  EXPECT_EQ(saves[0].filter.pattern, "*.zip");
  EXPECT_EQ(saves[0].title, "");

  EXPECT_EQ(EntryNames(chosen), (std::vector<std::string>{"manifest.json", "app.db", "recovery.key",
                                                          "images-recovery.key",
                                                          "uploads/x-ray.png"}));
  struct stat st {};
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto manifest = readBundleManifest(chosen).value();
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->kind, "transferable");
  const fs::path key = station_->data_dir() / "k";
  for (const char* entry : {"recovery.key", "images-recovery.key"}) {
    ASSERT_TRUE(extractBundleEntry(chosen, entry, key));
    EXPECT_EQ(fs::file_size(key), 60u) << entry;
  }
  fs::remove(key);

  EXPECT_EQ(BackupsFolder(), std::vector<std::string>{});
  EXPECT_TRUE(module_->ListBackupRuns().data.empty());
  EXPECT_TRUE(IsMillisecondInstant(GeneratedAt())) << GeneratedAt();
  EXPECT_EQ(Exports(), 1);
  ASSERT_FALSE(phases_.empty());
  EXPECT_EQ(phases_.back(), "done");

  // A state file that is not JSON cannot record the time; the backup is saved all the same.
  ASSERT_TRUE(WriteFileAtomic(station_->data_dir() / kTransferableBackupStateFileName, "{oops",
                              0600));
  dialogs_->Script(chosen.string());
  answer = module_->GenerateTransferableBackup(admin_, std::string(kAdminPassword));
  EXPECT_EQ(answer.message, "Transferable backup saved");
  bool logged = false;
  for (const std::string& line : station_->Lines()) {
    logged |= line.find("backup: failed to record transferable-backup generated marker:") !=
              std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// What the backup is for: a new computer with keys of its own, working under the same
// clinic account, opens the database and the images with the keys the bundle carries.
TEST_F(TransferableTest, AnotherComputerOfTheSameAccountUnwrapsBothKeys) {
  const fs::path chosen = station_->data_dir().parent_path() / "usb" / "t.zip";
  ASSERT_TRUE(EnsureDir(chosen.parent_path()));
  dialogs_->Script(chosen.string());
  ASSERT_TRUE(module_->GenerateTransferableBackup(admin_, std::string(kAdminPassword)).success);
  const std::string own_key = station_->HexKey();
  module_.reset();

  Station other;  // another data folder, another protector, its own keys
  ASSERT_TRUE(other.Open());
  ASSERT_NE(other.HexKey(), own_key);
  const fs::path work = other.data_dir() / "work";
  ASSERT_TRUE(EnsureDir(work));
  for (const char* entry : {"app.db", "recovery.key", "images-recovery.key", "uploads/x-ray.png"}) {
    ASSERT_TRUE(extractBundleEntry(chosen, entry, work / fs::path(entry).filename()));
  }
  // Under another account's credentials nothing unwraps.
  EXPECT_FALSE(database::UnwrapRecoveryKeyFile(work / "recovery.key", "acc-2", "api-key-1"));
  EXPECT_FALSE(imagestore::UnwrapImagesRecoveryKeyFile(work / "images-recovery.key", "acc-1",
                                                       "api-key-2"));
  auto key = database::UnwrapRecoveryKeyFile(work / "recovery.key", "acc-1", "api-key-1");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(HexEncode(*key), own_key);
  EXPECT_FALSE(validateSQLiteFile(work / "app.db", std::nullopt, &other.protector()))
      << "the other computer's own key must not open it";
  EXPECT_TRUE(validateSQLiteFile(work / "app.db", *key, &other.protector()));

  imagestore::ImageStore images(other.data_dir(), other.protector());
  ASSERT_TRUE(images.RecoverImagesKeyFromWrapped(work / "images-recovery.key", "acc-1",
                                                 "api-key-1"));
  auto sealed = ReadFile(work / "x-ray.png");
  ASSERT_TRUE(sealed);
  auto image = images.Decrypt(*sealed);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(*image, "the x-ray");
}

// A quit does not wait ten minutes for a dialog nobody answers: it closes it, and the pool
// closes only after the backup has returned.
TEST_F(TransferableTest, AQuitClosesADialogNobodyAnswersAndWaitsForTheBackup) {
  dialogs_->LeaveSavesUnanswered();
  TextAnswer answer;
  std::thread waiting(
      [&] { answer = module_->GenerateTransferableBackup(admin_, std::string(kAdminPassword)); });
  dialogs_->WaitForOpenSaves(1);
  module_->Shutdown();
  EXPECT_EQ(dialogs_->OpenSaves(), 0) << "Shutdown returned before the backup did";
  waiting.join();
  EXPECT_EQ(answer.message, "Cancelled");
  EXPECT_EQ(BackupsFolder(), std::vector<std::string>{});
  EXPECT_EQ(GeneratedAt(), "");
}

// A copy that fails on a full disk leaves the earlier backup at the chosen path as it was.
TEST_F(TransferableTest, AFailedCopyKeepsTheEarlierBackupAtTheChosenPath) {
  if (!PrivateMounts()) GTEST_SKIP() << "needs a private mount namespace";
  const fs::path usb = station_->data_dir().parent_path() / "small-usb";
  ASSERT_TRUE(EnsureDir(usb));
  ASSERT_EQ(::mount("tmpfs", usb.c_str(), "tmpfs", 0, "size=64k"), 0);
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{usb};
  const fs::path chosen = usb / "t.zip";
  const std::string earlier = "the earlier transferable backup";
  ASSERT_TRUE(WriteFileAtomic(chosen, earlier, 0600));
  // The bundle holds far more than the disk: an image of 200 KB of noise.
  ASSERT_TRUE(images_->EncryptAndWriteLocalImage("large.png", RandomBytes(200 * 1024)));
  dialogs_->Script(chosen.string());
  TextAnswer answer = module_->GenerateTransferableBackup(admin_, std::string(kAdminPassword));
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.message, "Failed to write the backup file");
  EXPECT_NE(answer.error.find("No space left on device"), std::string::npos) << answer.error;
  EXPECT_EQ(ReadFile(chosen).value(), earlier);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(usb)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"t.zip"});
  EXPECT_EQ(GeneratedAt(), "");
  EXPECT_EQ(Exports(), 0);
}

}  // namespace
}  // namespace norvessa::backup
