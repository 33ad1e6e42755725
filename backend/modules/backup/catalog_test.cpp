/*
 * Checks the catalog functions against real zip files in private temporary folders, which the
 * fixture makes before a test and deletes after it. Most tests put bundles or a damaged catalog on
 * disk, reconcile, and compare the returned entries with what the folder should give. The
 * reconciliation table runs its rows in one test and renews the folder between them, so a row sees
 * nothing of the row before. Ordering and path rules need no files and are tested on plain values.
 * The last tests kill writer processes, race two threads and swap whole folders, to show that a
 * reader finds complete content.
 */
#include "modules/backup/catalog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "tests/archive/raw_zip.h"

namespace norvessa::backup {
namespace {
namespace fs = std::filesystem;
using testing::RawFile;

// The hash has the right length but is not that of the bundle's app.db, and the stated size of 2
// fits only the default "db" text. Bundles with longer databases still get their entries, so these
// tests rest on reconciliation not comparing app.db with its manifest.
BackupManifest Manifest(std::string uuid, std::string created, std::string kind = "scheduled") {
  BackupManifest m;
  m.uuid = std::move(uuid);
  m.kind = std::move(kind);
  m.createdAt = std::move(created);
  m.databaseSha256 = std::string(64, 'a');
  m.databaseSizeBytes = 2;
  m.snapshotCounts = {{"patients", 3}};
  return m;
}

// The backups folder is only a path after SetUp. Bundle makes it when a test needs a file there,
// and otherwise reconciliation has to make it.
class CatalogTest : public ::testing::Test {
 public:  // the case tables' steps reach the fixture
  void SetUp() override {
    dir_ = MakePrivateTempDir("nv-catalog").value();
    backups_ = dir_ / "backups";
  }
  // The reconciliation table also calls this by hand between its rows, so it must leave the
  // fixture ready for another SetUp.
  void TearDown() override { fs::remove_all(dir_); }

  // A bundle in the backups folder: its manifest (none for a legacy bundle) and app.db.
  fs::path Bundle(const std::string& name, const std::optional<BackupManifest>& manifest,
                  bool with_db = true, std::string db = "db") {
    (void)EnsureDir(backups_);
    // Either part can be left out: without a manifest the bundle is a legacy one, without app.db
    // it is no usable backup, and without both the zip is empty. Using a name a second time
    // replaces the file, which is how the tests make a known bundle grow or lose its database.
    std::vector<testing::RawEntry> entries;
    if (manifest) entries.push_back(RawFile("manifest.json", EncodeManifest(*manifest)));
    if (with_db) entries.push_back(RawFile("app.db", db));
    const fs::path p = backups_ / name;
    testing::WriteRawFile(p.string(), testing::RawZip(entries));
    return p;
  }
  // A failed reconciliation is recorded as a test failure but does not stop the test: the caller
  // goes on with an empty catalog. The error text is read only when the check fails, since a good
  // result has none.
  backupCatalog Reconcile() {
    auto c = reconcileCatalog(dir_, backups_);
    EXPECT_TRUE(c) << c.error().message;
    return c.value_or(backupCatalog{});
  }
  const BackupCatalogEntry* Find(const backupCatalog& c, std::string_view file) {
    for (const auto& e : c.entries) {
      if (fs::path(e.filePath).filename() == file) return &e;
    }
    return nullptr;
  }
  fs::path catalog_file() const { return dir_ / kCatalogFileName; }

  fs::path dir_;
  fs::path backups_;
};

TEST_F(CatalogTest, EmptyFolderGivesAnEmptyCatalog) {
  const backupCatalog c = Reconcile();
  EXPECT_TRUE(fs::is_directory(backups_));
  EXPECT_EQ(c.version, 1);
  EXPECT_TRUE(c.entries.empty());
  const std::string text = ReadFile(catalog_file()).value();
  // An empty list must be written as an array, not as null or left out. The space after the colon
  // is part of the indented form the catalog is written in.
  EXPECT_NE(text.find("\"entries\": []"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat(catalog_file().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may read and write,
  // nobody else may do anything.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One row of the table: `arrange` prepares the disk, the runner reconciles once, and `check` gets
// the result. Both get the fixture as an argument instead of capturing it, so paths are worked out
// when the step runs and point into that row's own folder.
struct EdgeCase {
  std::string label;
  std::function<void(CatalogTest&)> arrange;
  std::function<void(CatalogTest&, const backupCatalog&)> check;
};

TEST_F(CatalogTest, ReconciliationEdgeCases) {
  const std::vector<EdgeCase> cases = {
      {"version 2 is set aside and rebuilt",
       [](CatalogTest& t) {
         t.Bundle("norvessa-backup-a.zip", Manifest("u-a", "2025-01-01T10:00:00Z"));
         // The text is valid JSON with a version this code does not know, so it is the version
         // check and not the parser that has to refuse it.
         ASSERT_TRUE(WriteFileAtomic(t.catalog_file(), R"({"version":2,"entries":[]})", 0600));
         // An earlier copy set aside in the same second is never overwritten.
         auto first = readCatalog(t.dir_);
         ASSERT_FALSE(first);
         EXPECT_EQ(first.error().message, "unsupported backup catalog version 2");
       },
       [](CatalogTest& t, const backupCatalog& c) {
         ASSERT_EQ(c.entries.size(), 1u);
         EXPECT_EQ(c.entries[0].uuid, "u-a");
         EXPECT_EQ(c.entries[0].origin, "local");
         EXPECT_TRUE(c.entries[0].managed);
         int corrupt = 0;
         for (const auto& e : fs::directory_iterator(t.dir_)) {
           if (e.path().filename().string().starts_with("backup-catalog.json.corrupt-")) ++corrupt;
         }
         EXPECT_EQ(corrupt, 1);
       }},
      {"an unreadable catalog set aside twice keeps both copies",
       [](CatalogTest& t) {
         ASSERT_TRUE(WriteFileAtomic(t.catalog_file(), "{not json", 0600));
         // The first damaged text is set aside here and the second by the runner's own
         // reconciliation. The two usually fall within one second and so ask for the same name,
         // which is when the counter is needed.
         ASSERT_TRUE(reconcileCatalog(t.dir_, t.backups_));
         ASSERT_TRUE(WriteFileAtomic(t.catalog_file(), "{still not json", 0600));
       },
       [](CatalogTest& t, const backupCatalog&) {
         std::vector<std::string> copies;
         for (const auto& e : fs::directory_iterator(t.dir_)) {
           const std::string n = e.path().filename();
           if (n.starts_with("backup-catalog.json.corrupt-"))
             copies.push_back(ReadFile(e.path()).value());
         }
         // A folder is listed in no fixed order, so the copies are sorted before they are
         // compared: "{n" comes before "{s".
         std::sort(copies.begin(), copies.end());
         EXPECT_EQ(copies, (std::vector<std::string>{"{not json", "{still not json"}));
       }},
      {".old beside the catalog is removed and the catalog read",
       [](CatalogTest& t) {
         t.Bundle("b.zip", Manifest("u-b", "2025-01-01T10:00:00Z"));
         ASSERT_TRUE(reconcileCatalog(t.dir_, t.backups_));
         ASSERT_TRUE(WriteFileAtomic(t.dir_ / "backup-catalog.json.old", "{stale", 0600));
       },
       [](CatalogTest& t, const backupCatalog& c) {
         EXPECT_EQ(c.entries.size(), 1u);
         EXPECT_FALSE(fs::exists(t.dir_ / "backup-catalog.json.old"));
       }},
      {".old alone is put back",
       [](CatalogTest& t) {
         backupCatalog old;
         BackupCatalogEntry failed;
         failed.uuid = "u-failed";
         failed.status = "failed";
         // No such file exists, so a rebuild from the folder could not produce this entry. Finding
         // it afterwards proves that the ".old" file was read.
         failed.filePath = (t.backups_ / "never.zip").string();
         failed.createdAt = "2025-01-01T10:00:00Z";
         old.entries.push_back(failed);
         ASSERT_TRUE(writeJSONAtomic(t.dir_ / "backup-catalog.json.old", jsonrec::ToJson(old)));
       },
       [](CatalogTest&, const backupCatalog& c) {
         ASSERT_EQ(c.entries.size(), 1u);
         EXPECT_EQ(c.entries[0].uuid, "u-failed");  // a failed entry stays
       }},
      {"upper-case .ZIP counts; .tmp- and other files do not",
       [](CatalogTest& t) {
         t.Bundle("NORVESSA-BACKUP-X.ZIP", Manifest("u-x", "2025-01-01T10:00:00Z"));
         t.Bundle(".tmp-2025-01-01_10-00-00-u.zip", Manifest("u-tmp", "2025-01-01T10:00:00Z"));
         t.Bundle("notes.txt", Manifest("u-txt", "2025-01-01T10:00:00Z"));
         // A folder whose name ends in ".zip" passes the name test and has to be kept out by its
         // type.
         ASSERT_TRUE(EnsureDir(t.backups_ / "folder.zip"));
       },
       [](CatalogTest&, const backupCatalog& c) {
         ASSERT_EQ(c.entries.size(), 1u);
         EXPECT_EQ(c.entries[0].uuid, "u-x");
       }},
      {"no app.db: the completed entry goes, the failed one stays",
       [](CatalogTest& t) {
         t.Bundle("c.zip", Manifest("u-c", "2025-01-01T10:00:00Z"));
         ASSERT_TRUE(reconcileCatalog(t.dir_, t.backups_));
         // The same name without app.db makes a smaller file, so the entry known from the first
         // reconciliation no longer fits and the bundle must be looked at again.
         t.Bundle("c.zip", Manifest("u-c", "2025-01-01T10:00:00Z"), /*with_db=*/false);
         auto c = readCatalog(t.dir_).value();
         BackupCatalogEntry failed;
         failed.uuid = "u-run";
         failed.status = "failed";
         failed.filePath = (t.backups_ / "d.zip").string();
         failed.createdAt = "2025-01-02T10:00:00Z";
         // The failed entry is catalogued before d.zip exists. Reconciliation then meets a failed
         // entry with an unusable file at its path, and must neither drop the entry nor turn it
         // into a completed one.
         upsertCatalogEntry(c, failed);
         ASSERT_TRUE(writeCatalog(t.dir_, c));
         t.Bundle("d.zip", std::nullopt, /*with_db=*/false);
       },
       [](CatalogTest&, const backupCatalog& c) {
         ASSERT_EQ(c.entries.size(), 1u);
         EXPECT_EQ(c.entries[0].uuid, "u-run");
       }},
      {"legacy bundle: identity stable until size or time changes",
       [](CatalogTest& t) { t.Bundle("old.zip", std::nullopt); },
       [](CatalogTest& t, const backupCatalog& c) {
         ASSERT_EQ(c.entries.size(), 1u);
         const std::string uuid = c.entries[0].uuid;
         EXPECT_TRUE(uuid.starts_with("legacy-"));
         // Seven characters of "legacy-" and 24 hex digits, 31 in all.
         EXPECT_EQ(uuid.size(), 7u + 24u);
         EXPECT_EQ(c.entries[0].kind, "legacy");
         EXPECT_EQ(c.entries[0].origin, "legacy");
         EXPECT_FALSE(c.entries[0].managed);
         EXPECT_EQ(t.Reconcile().entries[0].uuid, uuid);  // again, unchanged
         // A new identity for the file alone; the catalog keeps the entry it has.
         const fs::path p = t.backups_ / "old.zip";
         struct stat st {};
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         // The path stays the same while size and time differ, so the new uuid comes from those
         // two alone.
         const auto other = legacyEntry(p, st.st_size + 1, 0);
         EXPECT_NE(other.uuid, uuid);
         t.Bundle("old.zip", std::nullopt, true, "a longer database");
         const backupCatalog grown = t.Reconcile();
         ASSERT_EQ(grown.entries.size(), 1u);
         // The file is longer now, and hashing it afresh would give another uuid. The entry must
         // still carry the first one, unlike a bundle with a manifest, whose uuid follows the
         // manifest.
         EXPECT_EQ(grown.entries[0].uuid, uuid);
       }},
      {"a name holding imported, any case",
       [](CatalogTest& t) {
         // The manifest says "manual" while the file name holds "IMPORTED": the name wins, for the
         // kind as well as the origin.
         t.Bundle("norvessa-IMPORTED-2025.zip", Manifest("u-i", "2025-01-01T10:00:00Z", "manual"));
       },
       [](CatalogTest&, const backupCatalog& c) {
         ASSERT_EQ(c.entries.size(), 1u);
         EXPECT_EQ(c.entries[0].kind, "imported");
         EXPECT_EQ(c.entries[0].origin, "imported");
         EXPECT_TRUE(c.entries[0].managed);
       }},
      {"a bundle that grew is rebuilt from its manifest",
       [](CatalogTest& t) {
         t.Bundle("g.zip", Manifest("u-g1", "2025-01-01T10:00:00Z"));
         ASSERT_TRUE(reconcileCatalog(t.dir_, t.backups_));
         // The new manifest has another uuid at the same path. The old entry must be replaced, not
         // joined by a second one, so u-g1 is gone afterwards.
         BackupManifest m = Manifest("u-g2", "2025-01-03T10:00:00Z");
         m.stationName = "front-desk";
         t.Bundle("g.zip", m, true, "a bigger database file");
       },
       [](CatalogTest&, const backupCatalog& c) {
         ASSERT_EQ(c.entries.size(), 1u);
         EXPECT_EQ(c.entries[0].uuid, "u-g2");
         EXPECT_EQ(c.entries[0].stationName, "front-desk");
       }},
      {"the same uuid at two paths ends as one entry",
       [](CatalogTest& t) {
         // The two files differ only in name. Which path the remaining entry carries is left open;
         // only the single entry is checked.
         t.Bundle("one.zip", Manifest("u-same", "2025-01-01T10:00:00Z"));
         t.Bundle("two.zip", Manifest("u-same", "2025-01-01T10:00:00Z"));
       },
       [](CatalogTest&, const backupCatalog& c) { EXPECT_EQ(c.entries.size(), 1u); }},
      {"two names that differ in case are two bundles",
       [](CatalogTest& t) {
         // This needs a filesystem that tells letter case apart. On one that does not, the second
         // bundle would overwrite the first and one entry would be left.
         t.Bundle("A.zip", Manifest("u-upper", "2025-01-01T10:00:00Z"));
         t.Bundle("a.zip", Manifest("u-lower", "2025-01-02T10:00:00Z"));
       },
       [](CatalogTest&, const backupCatalog& c) { EXPECT_EQ(c.entries.size(), 2u); }},
      {"a manifest that fails: present, no entry",
       [](CatalogTest& t) {
         (void)EnsureDir(t.backups_);
         // A manifest that is there but does not parse is not the same as none: the bundle is not
         // taken for a legacy one, although its app.db is present.
         testing::WriteRawFile(
             (t.backups_ / "bad.zip").string(),
             testing::RawZip({RawFile("manifest.json", "{"), RawFile("app.db", "x")}));
       },
       [](CatalogTest&, const backupCatalog& c) { EXPECT_TRUE(c.entries.empty()); }},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The test framework has already called SetUp once, so the first pass discards an unused
    // folder. The framework's own TearDown removes the folder of the last row.
    TearDown();
    SetUp();
    // An ASSERT inside a step leaves only that step's function. The runner still reconciles and
    // checks, so one bad row does not hide the results of the rows after it.
    c.arrange(*this);
    const backupCatalog reconciled = Reconcile();
    c.check(*this, reconciled);
    // What was written is what was returned.
    auto reread = readCatalog(dir_);
    ASSERT_TRUE(reread) << reread.error().message;
    // A further reconciliation of an unchanged folder must change nothing but the time of writing,
    // so that field is made equal before the texts are compared. The file is read after `check`,
    // because the legacy row reconciles again in there.
    backupCatalog again = Reconcile();
    reread->updatedAt = again.updatedAt;
    EXPECT_EQ(jsonrec::ToJson(*reread).dump(), jsonrec::ToJson(again).dump());
  }
}

TEST_F(CatalogTest, KnownBundlesAreNotOpenedAgain) {
  for (int i = 0; i < 500; ++i) {
    // The index becomes minutes and seconds, so a higher number is a later backup: 499 gives
    // 10:08:19, the newest of them all.
    Bundle(fmt::format("norvessa-backup-{:03}.zip", i),
           Manifest(fmt::format("u-{}", i),
                    fmt::format("2025-01-01T10:{:02}:{:02}Z", i / 60, i % 60)));
  }
  // The counter belongs to the whole process and other tests raise it too, so only differences are
  // compared.
  const uint64_t before = ReconcileBundleOpens();
  EXPECT_EQ(Reconcile().entries.size(), 500u);
  EXPECT_EQ(ReconcileBundleOpens() - before, 500u);  // each unknown bundle once
  const uint64_t known = ReconcileBundleOpens();
  const backupCatalog again = Reconcile();
  EXPECT_EQ(again.entries.size(), 500u);
  EXPECT_EQ(ReconcileBundleOpens() - known, 0u);
  EXPECT_EQ(again.entries.front().uuid, "u-499");  // newest first
}

TEST(CatalogOrder, NewestFirstByInstant) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;  // (uuid, createdAt), as given
    std::vector<std::string> sorted;
  };
  // These rows are ones that comparing texts gets wrong. In "00Z" against "00.5Z" the "." sorts
  // before "Z", so the later half second would look older, and ".5Z" against ".50001Z" fails the
  // same way. "yesterday" is greater than "2020" as text but must come last. Equal times fall back
  // to the uuid in rising order, so x precedes y.
  const std::vector<Case> cases = {
      {{{"whole", "2025-01-01T10:00:00Z"}, {"half", "2025-01-01T10:00:00.5Z"}}, {"half", "whole"}},
      {{{"a", "2025-01-01T10:00:00.5Z"}, {"b", "2025-01-01T10:00:00.50001Z"}}, {"b", "a"}},
      {{{"bad", "yesterday"}, {"old", "2020-01-01T00:00:00Z"}}, {"old", "bad"}},
      {{{"y", "2025-01-01T10:00:00Z"}, {"x", "2025-01-01T10:00:00Z"}}, {"x", "y"}},
      {{{"n2", "garbage"}, {"n1", "garbage"}, {"new", "2026-01-01T00:00:00Z"}},
       {"new", "n1", "n2"}},
  };
  for (const Case& c : cases) {
    std::vector<BackupCatalogEntry> entries;
    for (const auto& [uuid, at] : c.entries) {
      BackupCatalogEntry e;
      e.uuid = uuid;
      e.createdAt = at;
      entries.push_back(e);
    }
    sortCatalogEntries(entries);
    std::vector<std::string> got;
    for (const auto& e : entries) got.push_back(e.uuid);
    EXPECT_EQ(got, c.sorted);
  }
}

TEST(CatalogPaths, ExactComparisons) {
  struct Case {
    std::string label;
    bool got;
    bool want;
  };
  // "/d/backups2" begins with the same characters as the base, so a plain prefix test would
  // wrongly accept it. "..data" is an ordinary name, while "/d/backups/../x" cleans to "/d/x" and
  // lies outside.
  const std::vector<Case> cases = {
      {"same file, dot element", samePath("/d/x.zip", "/d/./x.zip"), true},
      {"letter case counts", samePath("/d/X.zip", "/d/x.zip"), false},
      {"repeated slash", samePath("/d//x.zip", "/d/x.zip"), true},
      {"sibling with a longer name", pathWithin("/d/backups", "/d/backups2/x.zip"), false},
      {"a name starting with two dots", pathWithin("/d/backups", "/d/backups/..data"), true},
      {"parent element", pathWithin("/d/backups", "/d/backups/../x"), false},
      {"the folder itself", pathWithin("/d/backups", "/d/backups/"), true},
      {"case is not folded", pathWithin("/d/backups", "/d/BACKUPS/x.zip"), false},
      {"inside", pathWithin("/d/backups", "/d/backups/sub/x.zip"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

TEST_F(CatalogTest, UpsertReplacesInPlace) {
  backupCatalog c;
  for (const char* u : {"a", "b", "c"}) {
    BackupCatalogEntry e;
    e.uuid = u;
    e.filePath = (backups_ / (std::string(u) + ".zip")).string();
    upsertCatalogEntry(c, e);
  }
  BackupCatalogEntry by_path;
  // The uuid is new and the path is spelled with an extra "." element, so only a comparison of
  // cleaned paths can match this entry to b.
  by_path.uuid = "b2";
  by_path.filePath = (backups_ / "." / "b.zip").string();
  upsertCatalogEntry(c, by_path);
  ASSERT_EQ(c.entries.size(), 3u);
  // Index 1 shows that the entry was exchanged where it stood; removing and appending would have
  // put it at index 2.
  EXPECT_EQ(c.entries[1].uuid, "b2");
  EXPECT_EQ(c.entries[1].filePath, (backups_ / "b.zip").string());
}

TEST_F(CatalogTest, StateFilesReadEmptyWhenMissing) {
  auto receipt = readRestoreReceipt(dir_);
  ASSERT_TRUE(receipt);
  EXPECT_FALSE(receipt->present);
  RestoreReceipt r;
  r.present = true;
  r.backupUuid = "u";
  ASSERT_TRUE(writeJSONAtomic(dir_ / kRestoreReceiptFileName, jsonrec::ToJson(r)));
  EXPECT_EQ(readRestoreReceipt(dir_).value().backupUuid, "u");
}

// Killed mid-write at random moments, a writer leaves the old content or the new one.
TEST_F(CatalogTest, KilledWritersLeaveOldOrNewContent) {
  // The fixed seed repeats the sequence of waits, not the exact places where the writers die,
  // which depend on the machine.
  std::mt19937 gen(11);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  // A slow machine (or a sanitizer build) may finish no write in the short windows: then the
  // windows grow, for at most a minute more, until one whole write has been seen.
  const auto latest = until + std::chrono::seconds(60);
  int64_t last_seen = -1;
  for (auto now = std::chrono::steady_clock::now();
       now < until || (last_seen < 0 && now < latest); now = std::chrono::steady_clock::now()) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each new writer goes on after the last number seen, so the numbers on disk never fall from
      // one round to the next.
      for (int64_t i = last_seen + 1;; ++i) {
        backupCatalog c;
        BackupCatalogEntry e;
        e.uuid = fmt::format("u-{}", i);
        e.status = "failed";
        e.error = std::string(2000, 'e');  // a longer write, more places to stop
        e.filePath = "/nowhere.zip";
        c.entries.push_back(e);
        // The child leaves only through _exit or the kill. A return would run the rest of the test
        // a second time in the copied process, and the exit code tells which of the two writes
        // failed.
        if (!writeCatalog(dir_, c)) ::_exit(2);
        if (!updateTransferableBackupState(
                dir_, [&](TransferableBackupState& s) { s.nagAfterDays = i % 365 + 1; })) {
          ::_exit(3);
        }
      }
    }
    const bool longer = now >= until;
    // The wait is 500 to 20,499 microseconds, or up to 400,499 once the windows have grown.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + gen() % (longer ? 400000 : 20000)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A writer that ended by itself was not killed but failed a write, so that round must not
    // count.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    auto c = readCatalog(dir_);
    ASSERT_TRUE(c) << c.error().message;
    // An empty catalog is allowed only until a first write has been seen, when the writer died
    // before its first rename. Later it would mean that existing content was lost.
    if (c->entries.empty()) {
      ASSERT_EQ(last_seen, -1);
      continue;
    }
    ASSERT_EQ(c->entries.size(), 1u);
    const int64_t seen = std::stoll(c->entries[0].uuid.substr(2));
    // Equal is allowed: a writer killed before its first rename leaves the content of the one
    // before it.
    EXPECT_GE(seen, last_seen);
    last_seen = seen;
    // Only readability is checked here. The kill can fall between the two writes, so the state may
    // be one step behind the catalog.
    auto state = readTransferableBackupState(dir_);
    ASSERT_TRUE(state) << state.error().message;
  }
  // Without one complete write the loop would have proved nothing.
  EXPECT_GE(last_seen, 0);
}

TEST_F(CatalogTest, ConcurrentStateWritersKeepBothChanges) {
  // Each thread finds its own last change still there before it makes the next one.
  std::thread period([&] {
    for (int i = 1; i <= 1000; ++i) {
      if (i > 1) {
        // A lost change would be covered up by this thread's next write, so looking only at the
        // end could miss it. The thread checks just its own field, as the other one may change at
        // any moment.
        ASSERT_EQ(readTransferableBackupState(dir_).value().nagAfterDays, (i - 1) % 365 + 1);
      }
      ASSERT_TRUE(updateTransferableBackupState(
          dir_, [&](TransferableBackupState& s) { s.nagAfterDays = i % 365 + 1; }));
    }
  });
  std::thread saved([&] {
    // The counter is taken modulo 1000 to fit three digits, so the last stamp, for i = 1000, ends
    // in ".000Z".
    auto stamp = [](int i) { return fmt::format("2025-01-01T00:00:00.{:03}Z", i % 1000); };
    for (int i = 1; i <= 1000; ++i) {
      if (i > 1) {
        ASSERT_EQ(readTransferableBackupState(dir_).value().generatedAt, stamp(i - 1));
      }
      ASSERT_TRUE(updateTransferableBackupState(
          dir_, [&](TransferableBackupState& s) { s.generatedAt = stamp(i); }));
    }
  });
  period.join();
  saved.join();
  auto state = readTransferableBackupState(dir_);
  ASSERT_TRUE(state);
  // 1000 % 365 is 270, so the last value written is 271.
  EXPECT_EQ(state->nagAfterDays, 1000 % 365 + 1);
  EXPECT_EQ(state->generatedAt, "2025-01-01T00:00:00.000Z");
}

TEST_F(CatalogTest, FolderIsReplacedWhole) {
  const fs::path images = dir_ / "images";
  const fs::path incoming = dir_ / "images.restoring";
  ASSERT_TRUE(EnsureDir(images / "sub"));
  ASSERT_TRUE(WriteFileAtomic(images / "sub" / "old.jpg", "old", 0600));
  ASSERT_TRUE(EnsureDir(incoming));
  ASSERT_TRUE(WriteFileAtomic(incoming / "new.jpg", "new", 0600));
  ASSERT_TRUE(atomicReplace(incoming, images, ".before-restore-swap", Removal::kTree));
  EXPECT_EQ(ReadFile(images / "new.jpg").value(), "new");
  // The old subfolder must be gone: the folder is exchanged as a whole, not merged with the new
  // content.
  EXPECT_FALSE(fs::exists(images / "sub"));
  EXPECT_FALSE(fs::exists(incoming));
  EXPECT_FALSE(fs::exists(dir_ / "images.before-restore-swap"));

  // An interrupted swap (the old folder moved aside, the new one never moved in) is undone
  // by the next replacement's repair before it goes on.
  fs::rename(images, dir_ / "images.before-restore-swap");
  ASSERT_TRUE(EnsureDir(incoming));
  ASSERT_TRUE(WriteFileAtomic(incoming / "newer.jpg", "newer", 0600));
  ASSERT_TRUE(atomicReplace(incoming, images, ".before-restore-swap", Removal::kTree));
  EXPECT_EQ(ReadFile(images / "newer.jpg").value(), "newer");
  EXPECT_FALSE(fs::exists(dir_ / "images.before-restore-swap"));
}

}  // namespace
}  // namespace norvessa::backup
