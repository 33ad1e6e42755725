/*
 * Drives restores from choosing a bundle to the database a station ends up with, using real
 * bundles, key files and SQLite databases in two temporary stations. Scheduling goes through the
 * backup module, which leaves a request, a staged copy and, for a recovery, sealed keys beside
 * app.db; the apply tests then close that database, run the start-up apply and reopen what is at
 * the live path. The hooks for faults, restarts and credentials are fixture fields read when they
 * are called, so a test sets them just before the operation. The module must be gone before its
 * station's database is closed, and made again once it is reopened.
 */
#include "modules/backup/restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bridge/events.h"
#include "core/archive/reader.h"
#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/open.h"
#include "core/security/security.h"
#include "modules/backup/catalog.h"
#include "modules/backup/module.h"
#include "modules/backup/restore_apply.h"
#include "modules/backup/test_station.h"
#include "modules/imagestore/imagestore.h"
#include "platform/dialogs/fake_dialogs.h"
#include "tests/archive/raw_zip.h"

namespace norvessa::backup {
namespace {
namespace fs = std::filesystem;

// Keys are wrapped under these two values and the module's credentials callback returns the same
// pair, so a bundle of `other` can be unwrapped on `here`. A key wrapped under a different pair
// stands for a foreign account.
constexpr char kAccount[] = "clinic-account-7";
constexpr char kApiKey[] = "api-key-of-the-clinic";

// A file that cannot be read fails the test but does not stop it, and the caller goes on with an
// empty string.
std::string Bytes(const fs::path& p) {
  auto b = ReadFile(p);
  EXPECT_TRUE(b) << p;
  return b ? *b : std::string();
}

// Two stations of one clinic account: `here`, where the restores run, and `other`, whose
// bundles are brought over. Each has its own data folder, keys and images.
class RestoreTest : public ::testing::Test {
 public:
  // Table tests call this again at the start of each case, without a TearDown in between, so it
  // has to undo what the previous case left: stations, hooks, counters and recorded frames.
  // GoogleTest has already run it once before the test body.
  void SetUp() override {
    // In the reverse order of their making: each station hands the log back to the one
    // before it.
    module_.reset();
    here_.reset();
    other_.reset();
    dialogs_ = std::make_shared<platform::FakeDialogs>();
    credentials_ = true;
    fault_.clear();
    restart_fails_ = false;
    on_restart_ = nullptr;
    restarts_ = 0;
    {
      // The event sink appends under the same mutex, and a restore may emit from another thread.
      std::lock_guard lock(mu_);
      frames_.clear();
    }
    other_ = std::make_unique<Station>();
    ASSERT_TRUE(other_->Open());
    other_images_ = std::make_shared<imagestore::ImageStore>(other_->data_dir(), other_->protector());
    // The row counts differ on purpose, 3 for `other` and 5 for `here`, so a count alone tells
    // whose database is open, and a lost or doubled row shows.
    Seed(*other_, *other_images_, "other", 3);
    here_ = std::make_unique<Station>();
    ASSERT_TRUE(here_->Open());
    here_images_ = std::make_shared<imagestore::ImageStore>(here_->data_dir(), here_->protector());
    Seed(*here_, *here_images_, "here", 5);
    // A sibling of the data folder, so a bundle here is outside the backups folder and takes the
    // path that imports a copy first.
    outside_ = here_->data_dir().parent_path() / "usb";
    ASSERT_TRUE(EnsureDir(outside_));
    Make();
  }
  void TearDown() override {
    // The module works on the pool of `here_`, so it goes first; the stations follow in the
    // reverse order of their making.
    module_.reset();
    here_.reset();
    other_.reset();
  }

  // Gives a station a table of the same shape as the other's, told apart by the `station` column,
  // and one encrypted image named after it. The assertions leave this helper alone, not the SetUp
  // that called it, but the test is still marked as failed.
  static void Seed(Station& s, imagestore::ImageStore& images, const std::string& who, int rows) {
    s.Activate();
    ASSERT_TRUE(RunSql(s.pool(), "CREATE TABLE marks(station TEXT, n INTEGER)"));
    for (int i = 0; i < rows; ++i) {
      ASSERT_TRUE(RunSql(s.pool(), fmt::format("INSERT INTO marks VALUES('{}', {})", who, i)));
    }
    ASSERT_TRUE(images.EncryptAndWriteLocalImage(who + ".png", who + "-image"));
  }

  // Builds the module over the current pool and image store of `here_`. Call it again after
  // reopening the database or replacing `here_images_`, since the options and the pool are handed
  // over at this moment.
  void Make() {
    ModuleOptions options;
    options.protector = &here_->protector();
    options.station_name = "reception-pc";
    // Looks at `credentials_` on each call, so a test can take the account away and give it back
    // without making a new module.
    options.credentials = [this]() -> Result<storage::AccountCredentials> {
      if (!credentials_) return Fail(MakeError(std::string(storage::kCredentialsMissingText)));
      return storage::AccountCredentials{kAccount, kApiKey, "installation-1"};
    };
    options.images = here_images_;
    // The observer runs before the comparison, so it also sees a step that is then made to fail. A
    // step name that differs from `fault_` passes, which lets one string choose a single point of
    // failure.
    options.restore_fault = [this](std::string_view step) -> Status {
      if (on_step_) on_step_(step);
      if (step == fault_) return Failf("injected failure at {}", step);
      return Ok();
    };
    module_ = NewModule(
        here_->pool(), here_->data_dir(), "1.0.17",
        [this]() -> Result<bool> {
          // Counts attempts, including those that fail afterwards. The hook comes before the
          // result, so a test can hold a restore inside its restart.
          ++restarts_;
          if (on_restart_) on_restart_();
          if (restart_fails_) return Fail(MakeError("the restart helper did not start"));
          return true;
        },
        [] { return true; }, options);
    events_.SetSink([this](std::string frame) {
      std::lock_guard lock(mu_);
      frames_.push_back(Json::parse(frame));
    });
    events_.SetReady(true);
    ModuleContext ctx;
    ctx.events = &events_;
    ctx.dialogs = dialogs_;
    module_->Startup(ctx);
  }

  // A bundle of `s` as its backup module makes it; with the keys wrapped, a transferable one.
  fs::path Bundle(Station& s, imagestore::ImageStore& images, const fs::path& path,
                  std::string_view kind, bool wrapped) {
    // The bundle has to be made while its own station is the active one; the call near the end
    // makes `here_` active again, because the module under test and the later key reads belong to
    // it.
    s.Activate();
    std::optional<WrappedKeys> keys;
    if (wrapped) {
      // Both keys are wrapped under the shared account credentials, not under the station's own
      // protector, and that is what makes the bundle readable on a second station.
      keys = WrappedKeys{database::BuildRecoveryKeyBytes(kAccount, kApiKey, s.protector()).value(),
                         images.BuildImagesRecoveryKeyBytes(kAccount, kApiKey).value()};
    }
    auto made = makeBackupBundle(s.Source(), path, NewUuidV7(), kind, SystemClock().Now(), keys);
    EXPECT_TRUE(made) << made.error().message;
    here_->Activate();
    return path;
  }

  // The bundle at `from` written again at `to`, its entries (name, content) changed.
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Reads each entry into memory, lets `change` edit the list and writes a raw archive from it. A
  // list of pairs, rather than a map, keeps the entry order and lets a test rename, drop or add
  // entries under names such as "uploads/../x". The checksum fields in the manifest are left as
  // they were unless `change` edits them.
  static fs::path Rezip(const fs::path& from, const fs::path& to,
                        const std::function<void(Items&)>& change) {
    auto reader = archive::Reader::Open(from, BundleLimits());
    EXPECT_TRUE(reader);
    Items items;
    for (const archive::Entry& e : reader->entries()) {
      items.emplace_back(e.name, reader->ReadToBuffer(e.name, 1ULL << 30).value());
    }
    change(items);
    std::vector<testing::RawEntry> entries;
    for (const auto& [name, content] : items) entries.push_back(testing::RawFile(name, content));
    testing::WriteRawFile(to.string(), testing::RawZip(entries));
    return to;
  }
  // Returns an edit that parses manifest.json, changes it and writes it back. The other entries
  // stay as they are, so a changed hash or version disagrees with an otherwise good bundle.
  static std::function<void(Items&)> EditManifest(std::function<void(Json&)> change) {
    return [change](Items& items) {
      for (auto& [name, content] : items) {
        if (name != "manifest.json") continue;
        Json m = Json::parse(content);
        change(m);
        content = m.dump();
      }
    };
  }
  // Removes the entries with exactly this name. A name that is not in the bundle changes nothing
  // and raises no failure.
  static std::function<void(Items&)> Drop(std::string entry) {
    return [entry](Items& items) {
      std::erase_if(items, [&](const auto& item) { return item.first == entry; });
    };
  }
  static std::function<void(Items&)> Add(std::string entry, std::string content) {
    return [entry, content](Items& items) { items.emplace_back(entry, content); };
  }

  // The request and the staged keys are named by adding a suffix to the live database's full path,
  // so they lie beside app.db. The staged bundle copies have a folder of their own.
  fs::path LiveDb() const { return here_->data_dir() / "app.db"; }
  fs::path RequestPath() const { return WithSuffix(LiveDb(), kPendingRestoreSuffix); }
  fs::path KeysPath() const { return WithSuffix(LiveDb(), kPendingKeysSuffix); }
  fs::path Staging() const { return here_->data_dir() / "restore-staging"; }

  // A request that is missing or cannot be read gives nullopt, which tests use as "nothing is
  // scheduled". One that exists but does not parse also fails the test, so the two are not
  // confused.
  std::optional<restoreRequest> Request() {
    auto text = ReadFile(RequestPath());
    if (!text) return std::nullopt;
    auto r = jsonrec::ParseJson<restoreRequest>(*text);
    EXPECT_TRUE(r) << *text;
    return r ? std::optional<restoreRequest>(*r) : std::nullopt;
  }

  // An unreadable catalog counts as one without entries, so a station that has made no backup yet
  // gives an empty list.
  std::vector<BackupCatalogEntry> EntriesOfKind(std::string_view kind) {
    std::vector<BackupCatalogEntry> out;
    auto catalog = readCatalog(here_->data_dir());
    if (!catalog) return out;
    for (const auto& e : catalog->entries) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }

  // A staging folder that does not exist sets `ec` and yields an empty list. Directory order is
  // unspecified, which does no harm as long as the lists compared hold at most one name.
  std::vector<std::string> StagedNames() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(Staging(), ec), end; !ec && it != end; it.increment(ec)) {
      out.push_back(it->path().filename().string());
    }
    return out;
  }

  // Counts one station's marks in whatever database the pool has open, so a restored database can
  // be asked for either station's rows. The result stays -1 when the query gives no row, a value
  // that no real count can match.
  int64_t Rows(database::Pool& pool, std::string_view who) {
    auto lease = pool.Acquire();
    EXPECT_TRUE(lease);
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = fmt::format("SELECT COUNT(*) FROM marks WHERE station = '{}'", who);
    EXPECT_EQ(sqlite3_prepare_v2(lease->get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(lease->get());
    int64_t n = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  }

  // Filters the recorded events down to restore progress and keeps their order, so the result can
  // be compared with a whole expected sequence.
  std::vector<std::string> RestorePhases() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const Json& f : frames_) {
      const Json& d = f["data"];
      if (d.value("operation", "") == "restore") out.push_back(d["phase"]);
    }
    return out;
  }

  // Members are destroyed from the last to the first: the module before the events, hooks and
  // images it was given, and `here_` before `other_`.
  std::unique_ptr<Station> other_;
  std::unique_ptr<Station> here_;
  std::shared_ptr<imagestore::ImageStore> other_images_;
  std::shared_ptr<imagestore::ImageStore> here_images_;
  std::shared_ptr<platform::FakeDialogs> dialogs_ = std::make_shared<platform::FakeDialogs>();
  fs::path outside_;
  bool credentials_ = true;
  // The step at which the module's fault hook fails; it is compared with the exact step name.
  std::string fault_;
  std::function<void(std::string_view)> on_step_;
  bool restart_fails_ = false;
  std::function<void()> on_restart_;
  // Atomic because the restart callback can run on the thread of a restore started with
  // std::async.
  std::atomic<int> restarts_{0};
  bridge::EventEmitter events_;
  // Guards `frames_`, which the event sink fills and the tests read.
  std::mutex mu_;
  std::vector<Json> frames_;
  std::unique_ptr<Module> module_;
};


// ---------- choosing, checking and scheduling ----------

struct RestoreEdgeCase {
  std::string label;
  // Makes the bundle (or the catalog state) and runs the operation.
  std::function<RestoreAnswer(RestoreTest&)> run;
  // A cancelled dialog also counts as success, so this alone does not say that a restore was
  // scheduled; the loop looks at the message as well.
  bool success;
  std::string message;
  std::string error = {};  // checked when not empty
  // On success: the request's scope, and whether the source is an imported copy.
  std::string scope = "local";
  bool imported = false;
};

// Each row makes its bundle on a fresh station and runs one operation, then the loop checks the
// traces left on disk. A refusal must leave none; a success must leave one rollback backup, one
// staged copy and one request that agree with each other.
TEST_F(RestoreTest, BundlesAreCheckedBeforeAnyBackupAndScheduledAsTheUserExpects) {
  const auto backups = [](RestoreTest& t) { return t.here_->backups(); };
  // An ordinary bundle of this station, without wrapped keys, which opens under the key the
  // station already has.
  const auto own = [&](RestoreTest& t, const fs::path& at) {
    return t.Bundle(*t.here_, *t.here_images_, at, "manual", false);
  };
  const std::vector<RestoreEdgeCase> cases = {
      {"the dialog closed without a choice",
       [](RestoreTest& t) { return t.module_->PickAndRestoreBackupFile(std::nullopt); }, true,
       "Cancelled"},
      {"a catalog entry that did not complete",
       [&](RestoreTest& t) {
         // A failed run keeps the path its bundle would have had.
         backupCatalog catalog;
         BackupCatalogEntry e;
         e.uuid = "failed-run";
         e.kind = "manual";
         e.origin = "local";
         e.filePath = (backups(t) / "never.zip").string();
         e.status = "failed";
         e.error = "disk full";
         e.createdAt = "2026-03-10T12:00:00Z";
         e.managed = true;
         catalog.entries.push_back(e);
         EXPECT_TRUE(writeCatalog(t.here_->data_dir(), catalog));
         return t.module_->RestoreFromBackup(e.filePath);
       },
       false, "This isn't a backup this device recognizes",
       "backup is not in the local recovery catalog"},
      {"a completed entry outside the backups folder",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "a.zip");
         // The entry is complete and its size is the true one, so the location is what separates
         // it from an acceptable backup. Being listed in the catalog is not enough for a file
         // outside the backups folder.
         auto catalog = reconcileCatalog(t.here_->data_dir(), t.here_->backups()).value();
         BackupCatalogEntry e;
         e.uuid = "outside";
         e.kind = "manual";
         e.origin = "local";
         e.filePath = b.string();
         e.sizeBytes = static_cast<int64_t>(fs::file_size(b));
         e.status = "completed";
         e.createdAt = "2026-03-10T12:00:00Z";
         upsertCatalogEntry(catalog, e);
         EXPECT_TRUE(writeCatalog(t.here_->data_dir(), catalog));
         return t.module_->RestoreFromBackup(b.string());
       },
       false, "This isn't a backup this device recognizes"},
      {"the catalog path given in a relative form",
       [&](RestoreTest& t) {
         own(t, backups(t) / "a.zip");
         const fs::path cwd = fs::current_path();
         fs::current_path(t.here_->data_dir());
         // From the data folder the path resolves step by step: "backups/." is backups, ".." goes
         // back to the data folder, and "backups/a.zip" is the listed file. The working directory
         // belongs to the whole process, so it is put back before the answer is returned.
         auto answer = t.module_->RestoreFromBackup("backups/./../backups/a.zip");
         fs::current_path(cwd);
         return answer;
       },
       true, "Restore scheduled -- the app will restart"},
      {"another letter case names another file here",
       [&](RestoreTest& t) {
         const fs::path b = own(t, backups(t) / "a.zip");
         // No file has this name, and the lookup must not fold letter case to find "a.zip", since
         // names that differ in case are different files here.
         return t.module_->RestoreFromBackup((b.parent_path() / "A.zip").string());
       },
       false, "This isn't a backup this device recognizes"},
      {"no manifest",
       [&](RestoreTest& t) {
         // The untouched bundle is made outside, so the backups folder holds just the altered one.
         const fs::path b = own(t, t.outside_ / "made.zip");
         Rezip(b, backups(t) / "old.zip", Drop("manifest.json"));
         return t.module_->PickAndRestoreBackupFile((backups(t) / "old.zip").string());
       },
       true, "Restore scheduled -- the app will restart"},
      {"formatVersion 2",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "made.zip");
         Rezip(b, t.outside_ / "v2.zip", EditManifest([](Json& m) { m["formatVersion"] = 2; }));
         return t.module_->PickAndRestoreBackupFile((t.outside_ / "v2.zip").string());
       },
       false, "Failed to schedule the restore", "backup manifest is incomplete or unsupported"},
      {"a manifest hash in upper case",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "made.zip");
         Rezip(b, t.outside_ / "upper.zip", EditManifest([](Json& m) {
                 std::string h = m["databaseSha256"];
                 // The cast to unsigned char is needed because std::toupper is undefined for
                 // negative values of a plain char. The digits stay the same number in
                 // hexadecimal, so the comparison of hashes has to ignore case.
                 for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 m["databaseSha256"] = h;
               }));
         return t.module_->PickAndRestoreBackupFile((t.outside_ / "upper.zip").string());
       },
       true, "Restore scheduled -- the app will restart", "", "local", true},
      {"a manifest hash of another database",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "made.zip");
         // Sixty-four hexadecimal digits have the form of a SHA-256, so the bundle is refused for
         // a mismatch and not for a malformed field.
         Rezip(b, t.outside_ / "other.zip",
               EditManifest([](Json& m) { m["databaseSha256"] = std::string(64, 'a'); }));
         return t.module_->PickAndRestoreBackupFile((t.outside_ / "other.zip").string());
       },
       false, "Failed to schedule the restore",
       "backup database checksum does not match its manifest"},
      {"picked inside the backups folder: staged directly",
       [&](RestoreTest& t) {
         return t.module_->PickAndRestoreBackupFile(own(t, backups(t) / "in.zip").string());
       },
       true, "Restore scheduled -- the app will restart"},
      {"picked outside: imported first",
       [&](RestoreTest& t) {
         return t.module_->PickAndRestoreBackupFile(own(t, t.outside_ / "out.zip").string());
       },
       true, "Restore scheduled -- the app will restart", "", "local", true},
      {"an upload entry that climbs out",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "made.zip");
         // Below an uploads folder this name resolves to "x" beside that folder. It is refused
         // when the bundle is chosen, before a backup is taken or a copy is staged.
         Rezip(b, t.outside_ / "climb.zip", Add("uploads/../x", "x"));
         return t.module_->PickAndRestoreBackupFile((t.outside_ / "climb.zip").string());
       },
       false, "This doesn't look like a Norvessa backup file",
       R"(refusing to extract "uploads/../x": escapes the destination directory)"},
      {"an entry named exactly uploads/",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "made.zip");
         // Nothing follows the folder prefix, so there is no image to name. Such an entry must be
         // tolerated, not taken for a broken upload.
         Rezip(b, backups(t) / "slash.zip", Add("uploads/", ""));
         return t.module_->PickAndRestoreBackupFile((backups(t) / "slash.zip").string());
       },
       true, "Restore scheduled -- the app will restart"},
      {"no uploads",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "made.zip");
         // The station was seeded with a single image, so dropping it leaves a bundle with a
         // database and no uploads at all.
         Rezip(b, backups(t) / "bare.zip", Drop("uploads/here.png"));
         return t.module_->PickAndRestoreBackupFile((backups(t) / "bare.zip").string());
       },
       true, "Restore scheduled -- the app will restart"},
      {"not a zip",
       [&](RestoreTest& t) {
         EXPECT_TRUE(WriteFileAtomic(t.outside_ / "notes.zip", "shopping list", 0600));
         return t.module_->PickAndRestoreBackupFile((t.outside_ / "notes.zip").string());
       },
       false, "This doesn't look like a Norvessa backup file"},
      {"no database in it",
       [&](RestoreTest& t) {
         const fs::path b = own(t, t.outside_ / "made.zip");
         Rezip(b, t.outside_ / "nodb.zip", Drop("app.db"));
         return t.module_->PickAndRestoreBackupFile((t.outside_ / "nodb.zip").string());
       },
       false, "This doesn't look like a Norvessa backup file",
       R"("app.db" not found in backup bundle)"},
      {"this station's transferable bundle, recovered",
       [&](RestoreTest& t) {
         // The wrapped keys turn out to be the ones the station already uses. The request still
         // has the scope "recovery", but no key file is staged, which the loop checks for this row
         // as for the others.
         return t.module_->PickAndRecoverBackupFile(
             t.Bundle(*t.here_, *t.here_images_, t.outside_ / "mine.zip", "transferable", true)
                 .string());
       },
       true, "Recovered -- the app will restart to finish restoring", "", "recovery", true},
  };
  for (const RestoreEdgeCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    const auto before = EntriesOfKind("pre_restore").size();
    RestoreAnswer answer = c.run(*this);
    EXPECT_EQ(answer.success, c.success) << answer.message << ": " << answer.error;
    EXPECT_EQ(answer.message, c.message) << answer.error;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error, c.error);
    }
    EXPECT_TRUE(answer.data.empty());
    // The database unpacked for checking is temporary and has to be gone after a refusal as well
    // as after a success.
    EXPECT_FALSE(fs::exists(WithSuffix(LiveDb(), kRestoreCheckSuffix)));
    const auto request = Request();
    if (!c.success || c.message == "Cancelled") {
      // A refused bundle costs no backup and leaves nothing staged.
      EXPECT_EQ(EntriesOfKind("pre_restore").size(), before);
      EXPECT_FALSE(request.has_value());
      EXPECT_TRUE(StagedNames().empty());
      EXPECT_EQ(restarts_, 0);
      continue;
    }
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->version, 1);
    EXPECT_EQ(request->scope, c.scope);
    EXPECT_FALSE(request->backupUuid.empty());
    // One restore takes one rollback backup, and the request records its uuid, which ties the
    // restore to the way back from it.
    ASSERT_EQ(EntriesOfKind("pre_restore").size(), before + 1);
    EXPECT_EQ(request->rollbackBackupUuid, EntriesOfKind("pre_restore")[0].uuid);
    EXPECT_EQ(StagedNames(), std::vector<std::string>{"pending-" + request->backupUuid + ".zip"});
    // The hash is that of the staged copy, since that is the file the apply reads and checks again
    // at the next start.
    EXPECT_EQ(request->bundleSha256, fileSHA256(request->stagedBundlePath).value());
    EXPECT_EQ(request->databaseSha256.size(), 64u);
    // The station's keys are the right ones: nothing is staged beside the request.
    EXPECT_FALSE(fs::exists(KeysPath()));
    EXPECT_EQ(restarts_, 1);
    const fs::path source = request->sourceBundlePath;
    // Even a bundle picked elsewhere has its source in the backups folder, because the request
    // then names the imported copy and no longer depends on the place it was picked from.
    EXPECT_EQ(source.parent_path(), here_->backups());
    const auto imported = EntriesOfKind("imported");
    if (c.imported) {
      // "norvessa-imported-" has 18 characters, so the next 19 are taken from the name under test
      // and put back into the expected one. The comparison therefore fixes the prefix, the length
      // of the middle part, the uuid prefix and the extension, but not the middle part's value.
      EXPECT_EQ(source.filename().string(),
                fmt::format("norvessa-imported-{}-{}.zip",
                            source.filename().string().substr(18, 19),
                            UuidPrefix(request->backupUuid)));
      ASSERT_EQ(imported.size(), 1u);
      EXPECT_EQ(imported[0].filePath, source.string());
      EXPECT_EQ(imported[0].origin, "imported");
      EXPECT_EQ(imported[0].status, "completed");
    } else {
      EXPECT_TRUE(imported.empty());
      EXPECT_FALSE(source.filename().string().starts_with("norvessa-imported-"));
    }
  }
}

// With no manifest there is no uuid to take over, so one is made and used in both the request and
// the imported catalog entry. The database hash likewise has to come from the file itself.
TEST_F(RestoreTest, ABundleWithoutManifestGetsANewBackupUuid) {
  const fs::path made = Bundle(*here_, *here_images_, outside_ / "made.zip", "manual", false);
  const fs::path old = Rezip(made, outside_ / "old.zip", Drop("manifest.json"));
  RestoreAnswer answer = module_->PickAndRestoreBackupFile(old.string());
  ASSERT_TRUE(answer.success) << answer.error;
  const auto request = Request().value();
  // Reading a manifest gives an optional inside a result: value() takes off the result, and the
  // arrow then reaches into the optional.
  EXPECT_NE(request.backupUuid, readBundleManifest(made).value()->uuid);
  EXPECT_EQ(request.backupUuid.size(), 36u);
  const auto imported = EntriesOfKind("imported");
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0].uuid, request.backupUuid);
  EXPECT_EQ(imported[0].databaseSha256, request.databaseSha256);
}

// Fixes the form of the request on disk, because a later start of the program reads it back: the
// field names, their order, two-space indentation and a time that parses. It also fixes the
// staging folder's mode and the order of the progress phases.
TEST_F(RestoreTest, TheRequestFileAndThePhasesOfARestore) {
  const fs::path b = Bundle(*here_, *here_images_, here_->backups() / "a.zip", "manual", false);
  RestoreAnswer answer = module_->RestoreFromBackup(b.string());
  ASSERT_TRUE(answer.success) << answer.error;
  const std::string text = Bytes(RequestPath());
  const Json j = Json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "backupUuid", "sourceBundlePath",
                                            "stagedBundlePath", "bundleSha256", "databaseSha256",
                                            "rollbackBackupUuid", "requestedAt", "scope"}));
  EXPECT_EQ(text, j.dump(2));
  EXPECT_EQ(j["sourceBundlePath"], b.string());
  EXPECT_EQ(j["backupUuid"], readBundleManifest(b).value()->uuid);
  EXPECT_TRUE(ParseNanoInstant(j["requestedAt"].get<std::string>()).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(Staging().c_str(), &st), 0);
  // The staging folder holds whole copies of the database, so its owner alone may enter it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(RestorePhases(),
            (std::vector<std::string>{"checking", "backing_up", "staging", "restarting"}));
}

// The request is written before the restart is tried. A restart that fails therefore reports
// failure while the restore stays scheduled, and a start by hand completes it.
TEST_F(RestoreTest, TheDevelopmentBuildOnlyQuitsAndARestartThatFailsKeepsTheRequest) {
  const fs::path b = Bundle(*here_, *here_images_, here_->backups() / "a.zip", "manual", false);
  restart_fails_ = true;
  RestoreAnswer failed = module_->RestoreFromBackup(b.string());
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message,
            "Restore was scheduled, but Norvessa couldn't restart automatically. Start it again "
            "manually to finish restoring");
  EXPECT_EQ(failed.error, "the restart helper did not start");
  EXPECT_TRUE(Request().has_value());

  // Without a restart callback the module quits the window and says so.
  bool quit = false;
  ModuleOptions options;
  options.protector = &here_->protector();
  options.images = here_images_;
  // Both callbacks are null here, so the module has no way to restart and turns to the context's
  // `quit`. Scheduling again also has to work with the earlier request still in place.
  module_ = NewModule(here_->pool(), here_->data_dir(), "1.0.17", nullptr, nullptr, options);
  ModuleContext ctx;
  ctx.quit = [&] { quit = true; };
  module_->Startup(ctx);
  RestoreAnswer answer = module_->RestoreFromBackup(b.string());
  EXPECT_TRUE(answer.success) << answer.error;
  EXPECT_EQ(answer.message, "Restore scheduled -- restart the development app to finish restoring");
  EXPECT_TRUE(quit);
}

// The dialog's count follows the argument: nullopt opens it once, an empty string opens it a
// second time and meets the scripted error, and a real path leaves the count at 2.
TEST_F(RestoreTest, TheOpenDialog) {
  const fs::path b = Bundle(*here_, *here_images_, outside_ / "picked.zip", "manual", false);
  dialogs_->Script(b.string());
  RestoreAnswer answer = module_->PickAndRestoreBackupFile(std::nullopt);
  EXPECT_TRUE(answer.success) << answer.error;
  ASSERT_EQ(dialogs_->Opens().size(), 1u);
  EXPECT_EQ(dialogs_->Opens()[0].title, "Select a Norvessa backup file");
  EXPECT_EQ(dialogs_->Opens()[0].filter.display_name, "Norvessa Backup (*.zip)");
  EXPECT_EQ(dialogs_->Opens()[0].filter.pattern, "*.zip");

  // A path given skips the dialog; browser mode has none and the page sends one.
  dialogs_->Script(Fail(MakeError(std::string(platform::kNoOpenDialogText))));
  RestoreAnswer browser = module_->PickAndRecoverBackupFile(std::string());
  EXPECT_FALSE(browser.success);
  EXPECT_EQ(browser.message, "Failed to open the file picker");
  EXPECT_EQ(browser.error, platform::kNoOpenDialogText);
  EXPECT_TRUE(module_->PickAndRestoreBackupFile(b.string()).success);
  EXPECT_EQ(dialogs_->Opens().size(), 2u);
}

// ---------- bundles of another station ----------

struct DescribeBundleCase {
  // One bundle, how it should be described, and the answer when the same file is then given to the
  // ordinary restore.
  std::string label;
  std::function<fs::path(RestoreTest&)> make;
  bool described;
  bool made_here = false;
  // Whether the bundle can be brought onto this station with the keys it carries; false for this
  // station's own ordinary bundle, which needs no recovery.
  bool recoverable = false;
  std::string restore_message;  // what PickAndRestoreBackupFile answers
};

// Describes a file and then restores it, so that what the user is told beforehand agrees with what
// the restore does. The last case has no description, and there both operations give the same
// message.
TEST_F(RestoreTest, DescriptionsAndTheTextsOfABundleMadeElsewhere) {
  const std::vector<DescribeBundleCase> cases = {
      {"this station's bundle",
       [](RestoreTest& t) {
         return t.Bundle(*t.here_, *t.here_images_, t.outside_ / "here.zip", "manual", false);
       },
       true, true, false, "Restore scheduled -- the app will restart"},
      {"another station's transferable bundle",
       [](RestoreTest& t) {
         return t.Bundle(*t.other_, *t.other_images_, t.outside_ / "t.zip", "transferable", true);
       },
       true, false, true,
       "This backup was made on another computer. Use \"Recover\" to bring it onto this one."},
      {"another station's ordinary bundle",
       [](RestoreTest& t) {
         return t.Bundle(*t.other_, *t.other_images_, t.outside_ / "o.zip", "manual", false);
       },
       true, false, false,
       "This backup was made on another computer and can't be used here. Only a transferable "
       "backup, or the clinic's cloud copy, can be brought onto a new computer."},
      {"a damaged file",
       [](RestoreTest& t) {
         const fs::path b =
             t.Bundle(*t.here_, *t.here_images_, t.outside_ / "cut.zip", "manual", false);
         // A zip keeps its central directory at the end, so half a file has lost the index of its
         // entries and cannot be opened.
         fs::resize_file(b, fs::file_size(b) / 2);
         return b;
       },
       false, false, false, "This doesn't look like a Norvessa backup file"},
  };
  for (const DescribeBundleCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    const fs::path b = c.make(*this);
    DescribeAnswer d = module_->DescribeBackupFile(b.string());
    EXPECT_EQ(d.success, c.described) << d.message << ": " << d.error;
    if (c.described) {
      const auto manifest = readBundleManifest(b).value().value();
      EXPECT_EQ(d.data.path, b.string());
      EXPECT_EQ(d.data.createdAt, manifest.createdAt);
      EXPECT_EQ(d.data.kind, manifest.kind);
      // The bundles of both stations carry this same name, while `madeHere` differs between them,
      // so the name cannot be what decides where a bundle was made.
      EXPECT_EQ(d.data.stationName, "reception-pc");
      EXPECT_EQ(d.data.snapshotCounts, manifest.snapshotCounts);
      EXPECT_EQ(d.data.madeHere, c.made_here);
      EXPECT_EQ(d.data.recoverable, c.recoverable);
    } else {
      EXPECT_EQ(d.message, c.restore_message);
      EXPECT_FALSE(d.error.empty());
    }
    RestoreAnswer answer = module_->PickAndRestoreBackupFile(b.string());
    EXPECT_EQ(answer.message, c.restore_message) << answer.error;
    // Describing writes nothing of its own.
    std::error_code ec;
    for (fs::directory_iterator it(here_->data_dir(), ec), end; !ec && it != end; it.increment(ec)) {
      EXPECT_FALSE(it->path().filename().string().starts_with("app.db.describe-"));
    }
  }
}

// Unlike the restore of a picked file, which tells the user to choose "Recover", a restore from
// the catalog goes over to recovery by itself when the bundle does not open here but carries its
// keys.
TEST_F(RestoreTest, ACatalogBundleOfAnotherStationWithItsKeysIsRecovered) {
  Bundle(*other_, *other_images_, here_->backups() / "brought.zip", "transferable", true);
  RestoreAnswer answer = module_->RestoreFromBackup((here_->backups() / "brought.zip").string());
  EXPECT_TRUE(answer.success) << answer.message << ": " << answer.error;
  EXPECT_EQ(answer.message, "Recovered -- the app will restart to finish restoring");
  EXPECT_EQ(Request().value().scope, "recovery");
  EXPECT_TRUE(fs::exists(KeysPath()));
}

// Four reasons to refuse a recovery: no keys in the bundle, no account on this station, keys
// wrapped for another account, and a key entry under the wrong name. The last two checks cover all
// of them together: nothing was scheduled and no rollback backup was spent.
TEST_F(RestoreTest, RecoveryRefusals) {
  const fs::path plain = Bundle(*other_, *other_images_, outside_ / "o.zip", "manual", false);
  RestoreAnswer old = module_->PickAndRecoverBackupFile(plain.string());
  EXPECT_EQ(old.message,
            "This backup can't be recovered on a different device -- it was taken before "
            "recovery was supported");

  const fs::path transferable =
      Bundle(*other_, *other_images_, outside_ / "t.zip", "transferable", true);
  credentials_ = false;
  RestoreAnswer none = module_->PickAndRecoverBackupFile(transferable.string());
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.message, kNoCredentialsMessage);
  credentials_ = true;

  // The same keys wrapped under another account's credentials.
  const fs::path foreign = Rezip(transferable, outside_ / "f.zip", [](Items& items) {
    for (auto& [name, content] : items) {
      if (name == "recovery.key") {
        // The content is properly encrypted and holds 32 bytes, but under a wrap key derived from
        // other credentials. The failure therefore comes from unwrapping, and the user is told
        // about the account, not about a damaged file.
        content = security::EncryptBytes(
                      security::DeriveRecoveryWrapKey("another", "clinic",
                                                      security::kDatabaseKeyWrapLabel),
                      std::string(32, 'k'))
                      .value();
      }
    }
  });
  RestoreAnswer wrong = module_->PickAndRecoverBackupFile(foreign.string());
  EXPECT_EQ(wrong.message, kWrongAccountMessage);
  EXPECT_TRUE(wrong.error.starts_with("failed to unwrap the recovery key")) << wrong.error;

  const fs::path keyless = Rezip(transferable, outside_ / "k.zip", [](Items& items) {
    for (auto& [name, content] : items) {
      // The key's bytes are still in the archive; the entry is found by its exact name, so
      // renaming it makes the bundle one without a database key.
      if (name == "recovery.key") name = "recovery.key.txt";
    }
  });
  EXPECT_EQ(module_->PickAndRecoverBackupFile(keyless.string()).message, kNotRecoverableMessage);
  EXPECT_FALSE(Request().has_value());
  EXPECT_TRUE(EntriesOfKind("pre_restore").empty());
}

// ---------- keys held back until the apply ----------

TEST_F(RestoreTest, ARecoveryStagesTheKeysAndLeavesTheStationsOwnAlone) {
  const fs::path b = Bundle(*other_, *other_images_, outside_ / "t.zip", "transferable", true);
  const fs::path keyless_images = Rezip(b, outside_ / "noimg.zip", Drop("images-recovery.key"));
  struct Case {
    std::string label;
    fs::path bundle;
    bool images_key;
  };
  // Both cases run on the same station without a new SetUp, so the second recovery also has to
  // replace the request and the keys staged by the first.
  for (const Case& c : {Case{"both keys", b, true},
                        Case{"no images-recovery.key", keyless_images, false}}) {
    SCOPED_TRACE(c.label);
    const std::string db_key = Bytes(here_->data_dir() / ".db_encryption_key");
    const std::string images_key = Bytes(here_->data_dir() / ".images_encryption_key");
    RestoreAnswer answer = module_->PickAndRecoverBackupFile(c.bundle.string());
    ASSERT_TRUE(answer.success) << answer.message << ": " << answer.error;
    // The live database is still encrypted under the current key. Were the recovered key written
    // now, a start without a completed apply could not open it.
    EXPECT_EQ(Bytes(here_->data_dir() / ".db_encryption_key"), db_key);
    EXPECT_EQ(Bytes(here_->data_dir() / ".images_encryption_key"), images_key);
    EXPECT_EQ(here_images_->ReadAndDecryptLocalImage("here.png").value(), "here-image");

    const auto request = Request().value();
    EXPECT_EQ(request.scope, "recovery");
    struct stat st {};
    ASSERT_EQ(::stat(KeysPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The staged key is searched for in the hexadecimal form in which it is handed back below, so
    // a file holding the plain key would be caught.
    EXPECT_EQ(Bytes(KeysPath()).find(other_->HexKey()), std::string::npos) << "in the clear";
    auto staged = readStagedRestoreKeys(KeysPath(), here_->protector()).value().value();
    EXPECT_EQ(staged.backupUuid, request.backupUuid);
    // The other station's keys are read while it is the active one, and `here_` is made active
    // again before anything else runs.
    other_->Activate();
    EXPECT_EQ(staged.databaseKey, other_->HexKey());
    const std::string other_images_key = HexEncode(other_images_->LoadOrCreateImagesKey().value());
    here_->Activate();
    // A bundle without the images key stages an empty one beside the database key, so the recovery
    // goes ahead without it.
    EXPECT_EQ(staged.imagesKey, c.images_key ? other_images_key : "");
  }
  // A later local restore leaves no recovered keys behind for the apply.
  const fs::path own = Bundle(*here_, *here_images_, here_->backups() / "own.zip", "manual", false);
  // Keys left from the earlier recovery would otherwise be installed together with this station's
  // own database, which they do not open.
  ASSERT_TRUE(module_->RestoreFromBackup(own.string()).success);
  EXPECT_FALSE(fs::exists(KeysPath()));
  EXPECT_EQ(StagedNames().size(), 1u);
}

// Stops a recovery at each step in turn. Before the request is complete, a failure has to take
// back the staged copy, the keys and the temporary files; once it is, at the restart, they have to
// stay, since the next start needs them.
TEST_F(RestoreTest, EveryStepAfterTheUnwrapCanFailWithoutTouchingTheStationsKeys) {
  struct Case {
    std::string step;
    std::string message;
    bool request_stays = false;
  };
  const std::vector<Case> cases = {
      {"validate-recovered", "This backup file is not a valid, healthy database"},
      {"rollback-backup", "Failed to create a rollback backup; recovery was not scheduled"},
      {"import", "Failed to schedule the restore"},
      {"staging", "Failed to schedule the restore"},
      {"request", "Failed to schedule the restore"},
      {"restart",
       "Recovery was scheduled, but Norvessa couldn't restart automatically. Start it again "
       "manually to finish restoring",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    SetUp();
    const fs::path b = Bundle(*other_, *other_images_, outside_ / "t.zip", "transferable", true);
    const std::string db_key = Bytes(here_->data_dir() / ".db_encryption_key");
    const std::string images_key = Bytes(here_->data_dir() / ".images_encryption_key");
    fault_ = c.step;
    // The restart callback reports its own failure, so it is switched on together with the step's
    // name for this one case.
    restart_fails_ = c.step == "restart";
    RestoreAnswer answer = module_->PickAndRecoverBackupFile(b.string());
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.message, c.message) << answer.error;

    EXPECT_EQ(Bytes(here_->data_dir() / ".db_encryption_key"), db_key);
    EXPECT_EQ(Bytes(here_->data_dir() / ".images_encryption_key"), images_key);
    EXPECT_EQ(here_images_->ReadAndDecryptLocalImage("here.png").value(), "here-image");
    EXPECT_EQ(Request().has_value(), c.request_stays);
    EXPECT_EQ(fs::exists(KeysPath()), c.request_stays);
    EXPECT_EQ(StagedNames().size(), c.request_stays ? 1u : 0u);
    for (const auto suffix : {kRestoreCheckSuffix, kRecoveryCheckSuffix, kImagesRecoveryCheckSuffix}) {
      EXPECT_FALSE(fs::exists(WithSuffix(LiveDb(), suffix))) << suffix;
    }
    // A fresh start opens the database under the key files with every row.
    module_.reset();
    here_->Close();
    ASSERT_TRUE(here_->Open(false));
    EXPECT_EQ(Rows(here_->pool(), "here"), 5);
  }
}

// Goes there and back: recovers another station's bundle, takes on its keys, then returns with the
// rollback backup made on the way. That backup is sealed under keys the station no longer has, so
// it must carry them itself.
TEST_F(RestoreTest, ThePreRecoveryBackupBringsBackTheStateBeforeTheRecovery) {
  const fs::path b = Bundle(*other_, *other_images_, outside_ / "t.zip", "transferable", true);
  // Both keys are noted before the recovery, as the key files are overwritten further down.
  const std::string own_key = here_->HexKey();
  const std::string own_images_key = HexEncode(here_images_->LoadOrCreateImagesKey().value());
  ASSERT_TRUE(module_->PickAndRecoverBackupFile(b.string()).success);
  const auto rollback = EntriesOfKind("pre_restore");
  ASSERT_EQ(rollback.size(), 1u);
  const fs::path before = rollback[0].filePath;
  struct stat st {};
  ASSERT_EQ(::stat(before.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An ordinary backup can rely on the station's key files, but these are about to be replaced, so
  // this one takes both keys along in wrapped form.
  EXPECT_TRUE(bundleHasEntry(before, "recovery.key"));
  EXPECT_TRUE(bundleHasEntry(before, "images-recovery.key"));

  // The start-up apply installs the recovered keys: this station now holds the other's.
  auto staged = readStagedRestoreKeys(KeysPath(), here_->protector()).value().value();
  // Does by hand the part of the apply that matters here: each staged key is decoded from
  // hexadecimal, sealed with the station's protector and written over its key file. The database
  // itself is not exchanged.
  for (const auto& [file, hex] :
       {std::pair{".db_encryption_key", staged.databaseKey}, {".images_encryption_key", staged.imagesKey}}) {
    auto raw = HexDecode(hex).value();
    ASSERT_TRUE(WriteFileAtomic(here_->data_dir() / file,
                                security::Protect(raw, here_->protector()).value(), 0600));
  }
  // The image store is made anew over the replaced key file, and the module after it, so that it
  // receives this store and not the old one.
  here_images_ = std::make_shared<imagestore::ImageStore>(here_->data_dir(), here_->protector());
  module_.reset();
  Make();
  other_->Activate();
  const std::string other_key = other_->HexKey();
  here_->Activate();
  ASSERT_EQ(here_->HexKey(), other_key);

  // The rollback bundle no longer opens under the station key; it is recovered with the
  // station's earlier keys, which it carries.
  EXPECT_EQ(module_->PickAndRestoreBackupFile(before.string()).message,
            kMadeElsewhereRecoverMessage);
  RestoreAnswer back = module_->RestoreFromBackup(before.string());
  ASSERT_TRUE(back.success) << back.message << ": " << back.error;
  auto earlier = readStagedRestoreKeys(KeysPath(), here_->protector()).value().value();
  EXPECT_EQ(earlier.databaseKey, own_key);
  EXPECT_EQ(earlier.imagesKey, own_images_key);

  // What it holds is this station's state before the recovery, images included.
  const fs::path db = here_->data_dir() / "check.db";
  ASSERT_TRUE(extractBundleEntry(before, "app.db", db));
  database::PoolOptions options;
  // The key is given explicitly, because the station's key file now holds the other station's key
  // and would not open this database.
  options.open_string = database::EncryptedFileURIUnderKey(db, HexDecode(own_key).value(),
                                                           database::kMainPoolParameters)
                            .value();
  options.extra_pragmas = database::MainPoolPragmas();
  auto pool = database::Pool::Open(std::move(options));
  ASSERT_TRUE(pool) << pool.error().message;
  // Five rows of `here` and none of `other` show that the backup was taken from the state before
  // the recovery and not from the recovered bundle.
  EXPECT_EQ(Rows(**pool, "here"), 5);
  EXPECT_EQ(Rows(**pool, "other"), 0);
  const fs::path sealed = here_->data_dir() / "here.png.sealed";
  ASSERT_TRUE(extractBundleEntry(before, "uploads/here.png", sealed));
  // The image is still encrypted in the bundle, so it is opened directly with the earlier images
  // key and not through the image store.
  EXPECT_EQ(security::DecryptBytes(HexDecode(own_images_key).value(), Bytes(sealed)).value(),
            "here-image");
}

// ---------- one restore at a time ----------

TEST_F(RestoreTest, TwoRestoresAtOnceScheduleOneAndRefuseTheOther) {
  const fs::path first = Bundle(*here_, *here_images_, here_->backups() / "1.zip", "manual", false);
  const fs::path second = Bundle(*here_, *here_images_, here_->backups() / "2.zip", "manual", false);
  std::promise<void> refused;
  std::shared_future<void> refused_done = refused.get_future().share();
  std::promise<void> restarting;
  on_restart_ = [&] {
    restarting.set_value();
    refused_done.wait();
  };
  auto one = std::async(std::launch::async, [&] { return module_->RestoreFromBackup(first.string()); });
  // Waits until the first restore has reached its restart, which is after its request was written
  // and while it still counts as being prepared.
  restarting.get_future().wait();
  EXPECT_TRUE(module_->RestorePreparing());
  RestoreAnswer two = module_->RestoreFromBackup(second.string());
  refused.set_value();
  RestoreAnswer scheduled = one.get();
  EXPECT_TRUE(scheduled.success) << scheduled.error;
  EXPECT_FALSE(two.success);
  EXPECT_EQ(two.message, "A restore is already being prepared");
  EXPECT_FALSE(module_->RestorePreparing());
  EXPECT_EQ(StagedNames().size(), 1u);
  EXPECT_EQ(Request().value().sourceBundlePath, first.string());
  EXPECT_EQ(EntriesOfKind("pre_restore").size(), 1u);

  // Later, a second scheduling replaces the first and its staged copy.
  on_restart_ = nullptr;
  ASSERT_TRUE(module_->RestoreFromBackup(second.string()).success);
  EXPECT_EQ(StagedNames(), std::vector<std::string>{"pending-" + Request().value().backupUuid + ".zip"});
  EXPECT_EQ(Request().value().sourceBundlePath, second.string());
}


// ---------- the start-up apply ----------

// Thrown by a fault hook to stop an apply where it stands, as a power cut would.
struct Crash {};

class ApplyTest : public RestoreTest {
 public:
  // Schedules the restore of `bundle` and closes the live database, as the restart does.
  void ScheduleAndStop(const std::function<RestoreAnswer()>& schedule) {
    RestoreAnswer answer = schedule();
    ASSERT_TRUE(answer.success) << answer.message << ": " << answer.error;
    // The module is dropped before the database it works on is closed, and the database is closed
    // before the apply moves its files.
    module_.reset();
    here_->Close();
  }
  // Rows committed now stay only in the WAL, as after a crash: the files are copied while
  // the database is open and put back after it closed (which checkpoints).
  void CommitRowsOnlyInTheWal(int n) {
    ASSERT_TRUE(here_->Open(false));
    // Keeps SQLite from copying the WAL into the main file once it has grown past its threshold,
    // so the new rows stay in the WAL alone.
    ASSERT_TRUE(RunSql(here_->pool(), "PRAGMA wal_autocheckpoint=0"));
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(RunSql(here_->pool(), fmt::format("INSERT INTO marks VALUES('wal', {})", i)));
    }
    const fs::path db = LiveDb(), wal = WithSuffix(LiveDb(), "-wal");
    // Both files are read at the same point, with the connection open and no writes going on, so
    // that they form a matching pair. Closing then merges the WAL into the main file, and this is
    // undone by writing the earlier bytes back.
    const std::string db_bytes = Bytes(db), wal_bytes = Bytes(wal);
    ASSERT_FALSE(wal_bytes.empty());
    here_->Close();
    ASSERT_TRUE(WriteFileAtomic(db, db_bytes, 0600));
    ASSERT_TRUE(WriteFileAtomic(wal, wal_bytes, 0600));
    RemoveShm();
  }
  // The shared-memory file is an index over a particular WAL. After the files are put back it
  // could describe another state; without it SQLite builds a new one from the WAL. A missing file
  // is not an error for fs::remove.
  void RemoveShm() { fs::remove(WithSuffix(LiveDb(), "-shm")); }
  // Runs the start-up apply with the protector that sealed this station's keys. Without an
  // argument no step is made to fail, which serves as the normal next start.
  ApplyResult Apply(std::function<Status(std::string_view)> fault = {}) {
    ApplyOptions options;
    options.protector = &here_->protector();
    options.fault = std::move(fault);
    return ApplyPendingRestore(here_->data_dir(), "1.0.17", options);
  }
  // The rows of the database at the live path, opened under the key files as a start does.
  std::map<std::string, int64_t> LiveRows() {
    here_->Activate();
    EXPECT_TRUE(here_->Open(false));
    std::map<std::string, int64_t> out;
    for (const char* who : {"here", "other", "wal", "later"}) {
      if (int64_t n = Rows(here_->pool(), who); n > 0) out[who] = n;
    }
    here_->Close();
    return out;
  }
};

// Most starts have no restore waiting, so the cost of asking is fixed at one call, the look for a
// request. No protector is given, as no key has to be read.
TEST_F(ApplyTest, WithoutARequestTheStartCostsOneFilesystemCall) {
  int calls = 0;
  ApplyOptions options;
  options.on_fs_call = [&](std::string_view) { ++calls; };
  EXPECT_TRUE(ApplyPendingRestore(here_->data_dir(), "1.0.17", options));
  EXPECT_EQ(calls, 1);
}

TEST_F(ApplyTest, ALocalRestoreComesInWholeAndIsShownInTheHistory) {
  const fs::path b = Bundle(*here_, *here_images_, here_->backups() / "a.zip", "manual", false);
  // This row and the image below come after the bundle was made, so both must be gone afterwards:
  // a restore replaces the data and does not merge it.
  ASSERT_TRUE(RunSql(here_->pool(), "INSERT INTO marks VALUES('later', 1)"));
  ASSERT_TRUE(here_images_->EncryptAndWriteLocalImage("later.png", "later-image"));
  ScheduleAndStop([&] { return module_->RestoreFromBackup(b.string()); });
  // The path is kept now because the apply removes the request that names it.
  const std::string staged = Request()->stagedBundlePath;

  ASSERT_TRUE(Apply()) ;
  EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"here", 5}}));
  EXPECT_FALSE(Request().has_value());
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(WithSuffix(LiveDb(), kApplyJournalSuffix)));
  // The marker is present, so the station knows that its data went back in time, but the second
  // value is false because the bundle was its own.
  EXPECT_EQ(NeedsPostRestoreReconcile(here_->data_dir()), (std::pair<bool, bool>{true, false}));
  imagestore::ImageStore images(here_->data_dir(), here_->protector());
  EXPECT_EQ(images.ReadAndDecryptLocalImage("here.png").value(), "here-image");
  EXPECT_FALSE(images.ReadAndDecryptLocalImage("later.png").has_value());

  ASSERT_TRUE(here_->Open(false));
  Make();
  auto history = module_->ListBackupRuns();
  ASSERT_TRUE(history.success);
  int restored = 0;
  for (const BackupRun& run : history.data) {
    if (run.restoredAt.empty()) continue;
    ++restored;
    // The history points at the user's backup and not at the staged copy, which has been deleted
    // by now.
    EXPECT_EQ(run.filePath, b.string());
  }
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(module_->GetPendingRestoreIncident().data.present, false);
  ASSERT_TRUE(ClearPostRestoreReconcileMarker(here_->data_dir()));
  EXPECT_EQ(NeedsPostRestoreReconcile(here_->data_dir()), (std::pair<bool, bool>{false, false}));
}

// Database, database key and images key have to arrive together. The rows can be read only if the
// first two match, and the image only if the third came along too.
TEST_F(ApplyTest, ARecoveryInstallsTheOtherStationsKeysWithItsDatabase) {
  const fs::path b = Bundle(*other_, *other_images_, outside_ / "t.zip", "transferable", true);
  ScheduleAndStop([&] { return module_->PickAndRecoverBackupFile(b.string()); });
  ASSERT_TRUE(Apply());
  other_->Activate();
  const std::string other_key = other_->HexKey();
  here_->Activate();
  EXPECT_EQ(here_->HexKey(), other_key);
  EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"other", 3}}));
  imagestore::ImageStore images(here_->data_dir(), here_->protector());
  EXPECT_EQ(images.ReadAndDecryptLocalImage("other.png").value(), "other-image");
  EXPECT_FALSE(fs::exists(KeysPath()));
  EXPECT_EQ(NeedsPostRestoreReconcile(here_->data_dir()), (std::pair<bool, bool>{true, true}));
}

// Each step of the install failing, then each one cut short: the rows that were only in
// the live WAL are never lost, and a cut-short install ends restored at the next start.
TEST_F(ApplyTest, TheInstallIsOneSetWhateverStepStops) {
  const std::vector<std::string> steps = {"checked", "aside app.db", "aside app.db-wal",
                                          "aside .db_encryption_key",
                                          "aside .images_encryption_key", "installed"};
  for (const bool crash : {false, true}) {
    for (const std::string& step : steps) {
      SCOPED_TRACE((crash ? "cut short at " : "failing at ") + step);
      SetUp();
      const std::string own_key = here_->HexKey();
      const fs::path b = Bundle(*other_, *other_images_, outside_ / "t.zip", "transferable", true);
      ScheduleAndStop([&] { return module_->PickAndRecoverBackupFile(b.string()); });
      CommitRowsOnlyInTheWal(4);
      // Turns a simulated power cut into a failed result, so both kinds of stop go through the
      // same checks below. An assertion right after it also proves that the step was reached: a
      // name that never came up would let the apply succeed.
      auto stopped = [&] {
        try {
          return Apply([&](std::string_view at) -> Status {
            if (at != step) return Ok();
            if (crash) throw Crash{};
            return Failf("injected failure at {}", at);
          });
        } catch (const Crash&) {
          return ApplyResult(std::unexpected(ApplyFailure{MakeError("crashed")}));
        }
      }();
      ASSERT_FALSE(stopped);
      // The state in between is checked for a failed step alone. After a cut the set may be half
      // moved, and it is for the next start to settle it from the journal.
      if (!crash) {
        // The old set, whole: its key, its rows, the WAL's included; the request stays.
        EXPECT_EQ(here_->HexKey(), own_key);
        // The 4 rows were in the WAL and nowhere else, so they are back only if the WAL returned
        // together with app.db and under the old key.
        EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"here", 5}, {"wal", 4}}));
        EXPECT_TRUE(Request().has_value());
        auto incident = readRestoreIncident(LiveDb()).value();
        EXPECT_EQ(incident.kind, "not_applied");
        EXPECT_NE(incident.error.find("injected failure at " + step), std::string::npos);
      }
      // The next start goes on to the restored set.
      ASSERT_TRUE(Apply()) << step;
      EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"other", 3}}));
      EXPECT_FALSE(Request().has_value());
      // The files set aside are the way back while the install is under way; once it has ended
      // they must not remain, or a later start could take them for an unfinished swap.
      for (const char* name : {"app.db", "app.db-wal", ".db_encryption_key"}) {
        EXPECT_FALSE(fs::exists(WithSuffix(here_->data_dir() / name, kBeforeSwapSuffix))) << name;
      }
    }
  }
}

TEST_F(ApplyTest, StopsThatLeaveTheStationAsItWas) {
  const fs::path b = Bundle(*here_, *here_images_, here_->backups() / "a.zip", "manual", false);
  ScheduleAndStop([&] { return module_->RestoreFromBackup(b.string()); });
  const std::string staged = Request()->stagedBundlePath;
  // The staged copy changed: nothing moves, the incident says why, the request stays.
  ASSERT_TRUE(WriteFileAtomic(staged, Bytes(staged) + "x", 0600));
  auto changed = Apply();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().error.message,
            "the staged backup changed after it was selected; restore was stopped");
  EXPECT_TRUE(Request().has_value());
  ASSERT_TRUE(here_->Open(false));
  Make();
  auto incident = module_->GetPendingRestoreIncident();
  EXPECT_EQ(incident.data.kind, "not_applied");
  EXPECT_EQ(incident.data.bundlePath, b.string());
  // The incident is about the database, and a retry handles images alone, so there is nothing for
  // it to do.
  EXPECT_EQ(module_->RetryRestoreUploads().message, "Nothing to retry");
  // Dismissing it withdraws the request and its staged copy.
  EXPECT_EQ(module_->DismissRestoreIncident().message, "Dismissed");
  EXPECT_FALSE(Request().has_value());
  EXPECT_FALSE(fs::exists(staged));
  // Dismissing again, with the incident already gone, gives the same answer and is no error.
  EXPECT_EQ(module_->DismissRestoreIncident().message, "Dismissed");
  EXPECT_EQ(module_->RetryRestoreUploads().message, "Nothing to retry");

  // A journal that does not read stops the start and moves nothing.
  ScheduleAndStop([&] { return module_->RestoreFromBackup(b.string()); });
  // A journal cut off in the middle of its JSON. It could mean any phase, so the apply cannot tell
  // which files are old and which restored, and has to stop the start instead of guessing.
  ASSERT_TRUE(WriteFileAtomic(WithSuffix(LiveDb(), kApplyJournalSuffix), "{\"phase\":", 0600));
  const std::string live = Bytes(LiveDb());
  auto unreadable = Apply();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().fatal);
  // The error names the journal file, so whoever reads it can find what blocks the start.
  EXPECT_NE(unreadable.error().error.message.find(".restore-applying"), std::string::npos);
  EXPECT_EQ(Bytes(LiveDb()), live);

  // An incident of the older shape, without a kind, is an uploads incident.
  ASSERT_TRUE(WriteFileAtomic(WithSuffix(LiveDb(), kIncidentSuffix),
                              R"({"present":true,"bundlePath":"/x.zip","error":"e"})", 0600));
  EXPECT_EQ(readRestoreIncident(LiveDb()).value().kind, "uploads");
  // A marker that is not JSON asks for a cloud restore without reconciling.
  ASSERT_TRUE(WriteFileAtomic(WithSuffix(LiveDb(), kMarkerSuffix), "nope", 0600));
  EXPECT_EQ(NeedsPostRestoreReconcile(here_->data_dir()), (std::pair<bool, bool>{true, true}));
}

// The database and the images are separate stages: failing images do not take the restored
// database back, but are noted in the incident and in the receipt for a later retry.
TEST_F(ApplyTest, FailedImagesAreRetriedWithoutLosingImagesUploadedSince) {
  const fs::path b = Bundle(*here_, *here_images_, here_->backups() / "a.zip", "manual", false);
  ScheduleAndStop([&] { return module_->RestoreFromBackup(b.string()); });
  // Something that is not a folder stands where the images go.
  fs::remove_all(here_->images());
  // A plain file where the folder belongs makes the images stage fail after the database has
  // already been installed.
  ASSERT_TRUE(WriteFileAtomic(here_->images(), "not a folder", 0600));
  auto applied = Apply();
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().error.message.starts_with("database restored, but failed to restore uploads"))
      << applied.error().error.message;
  EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"here", 5}}));
  EXPECT_FALSE(readRestoreReceipt(here_->data_dir()).value().uploadsRestored);

  fs::remove(here_->images());
  ASSERT_TRUE(here_->Open(false));
  Make();
  EXPECT_EQ(module_->GetPendingRestoreIncident().data.kind, "uploads");
  // The retry puts a whole new folder in place of this one, so an image written since the restore
  // survives only if it is carried over into the new folder.
  ASSERT_TRUE(here_images_->EncryptAndWriteLocalImage("since.png", "uploaded since"));
  RestoreAnswer retried = module_->RetryRestoreUploads();
  EXPECT_EQ(retried.message, "Uploads restored") << retried.error;
  EXPECT_EQ(here_images_->ReadAndDecryptLocalImage("here.png").value(), "here-image");
  EXPECT_EQ(here_images_->ReadAndDecryptLocalImage("since.png").value(), "uploaded since");
  EXPECT_FALSE(module_->GetPendingRestoreIncident().data.present);
}


// Requests as a user's station may hold them: what each field's form does to the apply.
TEST_F(ApplyTest, TheRequestsOwnFormsDecideTheChecksAndTheReconciliation) {
  // One edit to an otherwise valid request, and what the apply makes of it.
  struct Case {
    const char* name;
    std::function<void(restoreRequest&)> edit;
    bool remove_live;     // no database at the live path
    bool applied;
    bool cross_device;    // the marker's crossDeviceRecovery
    std::string stopped;  // the error of a stop
  };
  const std::vector<Case> cases = {
      {"scope \"local\"", [](restoreRequest&) {}, false, true, false, ""},
      // Only "local" exactly is this station's own restore: anything else reconciles as a
      // recovery from another computer would.
      {"scope \"Local\"", [](restoreRequest& r) { r.scope = "Local"; }, false, true, true, ""},
      {"no scope", [](restoreRequest& r) { r.scope.clear(); }, false, true, true, ""},
      {"empty bundle hash", [](restoreRequest& r) { r.bundleSha256.clear(); }, false, true, false,
       ""},
      {"empty database hash", [](restoreRequest& r) { r.databaseSha256.clear(); }, false, true,
       false, ""},
      {"hashes in upper case",
       [](restoreRequest& r) {
         for (std::string* h : {&r.bundleSha256, &r.databaseSha256}) {
           for (char& ch : *h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         }
       },
       false, true, false, ""},
      {"another database hash", [](restoreRequest& r) { r.databaseSha256 = std::string(64, 'a'); },
       false, false, false,
       "the staged database checksum changed after validation; restore was stopped"},
      {"no live database", [](restoreRequest&) {}, true, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const fs::path b = Bundle(*here_, *here_images_, here_->backups() / "a.zip", "manual", false);
    ScheduleAndStop([&] { return module_->RestoreFromBackup(b.string()); });
    restoreRequest request = Request().value();
    c.edit(request);
    ASSERT_TRUE(WriteFileAtomic(RequestPath(), jsonrec::ToJson(request).dump(2), 0600));
    if (c.remove_live) {
      // The side files go together with the database, so nothing of the old one is left at the
      // live path.
      for (const char* name : {"app.db", "app.db-wal", "app.db-shm"}) {
        fs::remove(here_->data_dir() / name);
      }
    }
    bool swap_file_seen = false;
    auto applied = Apply([&](std::string_view) -> Status {
      // The fault hook serves as an observer here: it lets each step pass and remembers whether
      // the set-aside database existed at one of them. That file is gone after a finished install,
      // so it can be seen only while the apply runs.
      swap_file_seen |= fs::exists(WithSuffix(LiveDb(), kBeforeSwapSuffix));
      return Ok();
    });
    EXPECT_EQ(applied.has_value(), c.applied);
    if (!c.applied) {
      EXPECT_EQ(applied.error().error.message, c.stopped);
      EXPECT_EQ(readRestoreIncident(LiveDb()).value().kind, "not_applied");
      EXPECT_TRUE(Request().has_value());
      continue;
    }
    EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"here", 5}}));
    EXPECT_EQ(NeedsPostRestoreReconcile(here_->data_dir()),
              (std::pair<bool, bool>{true, c.cross_device}));
    // With a live database the file must have been seen at some step; with none there is nothing
    // to move aside, so it must not appear.
    EXPECT_EQ(swap_file_seen, !c.remove_live) << "a swap file only when a database was there";
    EXPECT_FALSE(Request().has_value());
  }
}

// A request of the older form with no database at the live path has nothing to roll back.
TEST_F(ApplyTest, ARequestOfTheOlderFormWithoutALiveDatabaseTakesNoRollback) {
  const fs::path b = Bundle(*here_, *here_images_, outside_ / "mine.zip", "manual", false);
  module_.reset();
  here_->Close();
  for (const char* name : {"app.db", "app.db-wal", "app.db-shm"}) fs::remove(here_->data_dir() / name);
  ASSERT_TRUE(WriteFileAtomic(RequestPath(), b.string(), 0600));
  ASSERT_TRUE(Apply());
  EXPECT_TRUE(EntriesOfKind("pre_restore").empty());
  // This request names the user's own file and not a staged copy, so the apply must not delete it
  // when it is done.
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"here", 5}}));
}

// An upload that comes while a retry swaps the images folder waits for the swap, then goes
// into the folder that stays.
TEST_F(ApplyTest, AnImageUploadedWhileARetryRunsIsKept) {
  const fs::path b = Bundle(*here_, *here_images_, here_->backups() / "a.zip", "manual", false);
  ScheduleAndStop([&] { return module_->RestoreFromBackup(b.string()); });
  fs::remove_all(here_->images());
  ASSERT_TRUE(WriteFileAtomic(here_->images(), "not a folder", 0600));
  ASSERT_FALSE(Apply());
  fs::remove(here_->images());
  ASSERT_TRUE(here_->Open(false));
  Make();
  std::thread uploader;
  on_step_ = [&](std::string_view step) {
    if (step != "retry-swap") return;
    std::promise<void> calling;
    uploader = std::thread([&] {
      calling.set_value();
      EXPECT_TRUE(here_images_->EncryptAndWriteLocalImage("during.png", "uploaded during"));
    });
    // Waits until the upload thread is running, not until it has finished. Joining it here would
    // hang, because the upload waits for the swap and the swap would wait for this hook.
    calling.get_future().wait();
  };
  RestoreAnswer retried = module_->RetryRestoreUploads();
  // Also proves that the "retry-swap" step was reached, since the thread is started nowhere else.
  ASSERT_TRUE(uploader.joinable());
  uploader.join();
  // The hook refers to `uploader`, a local of this test, so it is removed before that variable
  // goes out of scope while the module lives on.
  on_step_ = nullptr;
  EXPECT_EQ(retried.message, "Uploads restored") << retried.error;
  EXPECT_EQ(here_images_->ReadAndDecryptLocalImage("here.png").value(), "here-image");
  EXPECT_EQ(here_images_->ReadAndDecryptLocalImage("during.png").value(), "uploaded during");
}

// Covers the older form with a live database whose newest rows are in the WAL: the apply has to
// back up the current state, bring in the bundle and leave the user's file in place.
TEST_F(ApplyTest, ARequestOfTheOlderFormTakesItsRollbackAndKeepsTheUsersBundle) {
  const fs::path b = Bundle(*here_, *here_images_, outside_ / "mine.zip", "manual", false);
  module_.reset();
  here_->Close();
  CommitRowsOnlyInTheWal(2);
  // Leading spaces and a final line break around the path must be trimmed, or no such file would
  // be found.
  ASSERT_TRUE(WriteFileAtomic(RequestPath(), "  " + b.string() + "\n", 0600));
  ASSERT_TRUE(Apply());
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(LiveRows(), (std::map<std::string, int64_t>{{"here", 5}}));
  // The plain path says nothing about a scope, so the restore is treated as one from another
  // computer, although the bundle is this station's own.
  EXPECT_EQ(NeedsPostRestoreReconcile(here_->data_dir()), (std::pair<bool, bool>{true, true}));
  const auto rollback = EntriesOfKind("pre_restore");
  ASSERT_EQ(rollback.size(), 1u);
  // The rollback holds what only the WAL held.
  const fs::path db = here_->data_dir() / "rollback.db";
  // The rollback is opened from its bundle under the station's key file, which still fits because
  // this restore brought no keys with it.
  ASSERT_TRUE(extractBundleEntry(rollback[0].filePath, "app.db", db));
  database::PoolOptions options;
  options.open_string =
      database::EncryptedFileURI(db, database::kMainPoolParameters, here_->protector()).value();
  options.extra_pragmas = database::MainPoolPragmas();
  auto pool = database::Pool::Open(std::move(options));
  ASSERT_TRUE(pool) << pool.error().message;
  // Both rows are there although app.db alone did not hold them, so the rollback was taken from
  // the database with its WAL and not from a copy of the main file.
  EXPECT_EQ(Rows(**pool, "wal"), 2);
}

}  // namespace
}  // namespace norvessa::backup
