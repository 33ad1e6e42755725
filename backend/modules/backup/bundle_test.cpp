/*
 * Makes, copies and reads back real backup bundles and checks what is on disk afterwards. Most
 * tests go through a fixture that holds one open station: they make a bundle from its live
 * database, extract the entries again and compare digests, manifest fields and folder listings
 * with what went in. Others feed the readers archives assembled by hand, damage the live database,
 * or kill writing processes to see what stays under a bundle name. The station's key must not
 * appear in its log, which the fixture checks when each test ends.
 */
#include "modules/backup/bundle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/archive/reader.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/database/models/query.h"
#include "core/database/open.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "core/database/vfs/vfs.h"
#include "core/protect/protect.h"
#include "modules/backup/test_station.h"
#include "tests/archive/raw_zip.h"
#include "tests/archive/small_disk.h"

namespace norvessa::backup {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A second opinion from a program that shares no code with the archive layer: "unzip -t" reads
// each entry and checks its CRC. Warnings also give a non-zero exit status and so count as a
// refusal, as does a machine without unzip. The quotes keep a path with spaces in one piece.
bool UnzipAccepts(const fs::path& zip) {
  const std::string cmd = "unzip -tqq \"" + zip.string() + "\" >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Sorted, because a directory iterator gives names in no fixed order and the tests compare whole
// lists. A folder that cannot be opened gives an empty list, so an empty answer does not prove
// that the folder exists.
std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Holds the one station that a test works on. Tests may close and reopen it, or call SetUp again
// for a fresh one, but have to leave a station in place, since TearDown reads its key and its log
// lines.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.reset();  // one station at a time: each holds the log's sink
    // The reset has to come first: the assignment alone would build the new station while the old
    // one still lived. This matters when a test calls SetUp a second time.
    station_ = std::make_unique<Station>();
    auto opened = station_->Open();
    // A failure here keeps the framework from running the test body. When a test calls SetUp
    // itself, it ends only SetUp.
    ASSERT_TRUE(opened) << opened.error().message;
  }
  void TearDown() override {
    // The key and the log lines belong to the station, so both are read before it is destroyed.
    const std::string key = station_->HexKey();
    for (const std::string& line : station_->Lines()) {
      EXPECT_EQ(line.find(key), std::string::npos) << "the key reached the log: " << line;
    }
    station_.reset();
  }
  // Covers the text handed back to callers, which the log check in TearDown does not see unless it
  // was logged too.
  void ExpectNoKey(const Error& e) {
    EXPECT_EQ(e.message.find(station_->HexKey()), std::string::npos) << e.message;
  }
  // The same new UUID goes into the file name and the manifest. Names differ only by the second
  // and the UUID's first eight digits, so two calls within one second normally ask for the same
  // name and the second is refused. Callers that loop therefore remove each bundle or pass
  // instants a second apart.
  Result<MadeBundle> Make(std::string_view kind = "manual", TimePoint at = SystemClock().Now(),
                          const std::optional<WrappedKeys>& keys = std::nullopt,
                          const Progress& progress = {}) {
    const std::string uuid = NewUuidV7();
    return makeBackupBundle(station_->Source(),
                            station_->backups() / BundleFileName(kind, at, uuid), uuid, kind, at,
                            keys, progress);
  }

  std::unique_ptr<Station> station_;
};

// Adds the two parts as nanoseconds before converting to the clock's own unit. A clock with
// coarser ticks would lose digits here, and the nine-digit case below would fail.
TimePoint At(int64_t seconds, int64_t nanos = 0) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

TEST(BundleTimeForms, NanosecondFormTrimsTrailingZeros) {
  // Each pair is checked in both directions. 250'000'000 ns is the fraction 250000000 and shortens
  // to .25; 500'010'000 ns is 500010000 and shortens to .50001, so zeros inside the fraction stay
  // and only those at its end go.
  const std::vector<std::pair<TimePoint, std::string>> cases = {
      {At(1741075507), "2025-03-04T08:05:07Z"},
      {At(1741075507, 250'000'000), "2025-03-04T08:05:07.25Z"},
      {At(1741075507, 123'456'789), "2025-03-04T08:05:07.123456789Z"},
      {At(1741075507, 500'010'000), "2025-03-04T08:05:07.50001Z"},
  };
  for (const auto& [at, text] : cases) {
    EXPECT_EQ(FormatNanoInstant(at), text);
    EXPECT_EQ(ParseNanoInstant(text), at) << text;
  }
  // Each text breaks one rule: empty, no zone, a space in place of "T", a day that February does
  // not have, a point without digits, ten fraction digits, an offset in place of "Z".
  for (const char* bad :
       {"", "2025-03-04T08:05:07", "2025-03-04 08:05:07Z", "2025-02-30T08:05:07Z",
        "2025-03-04T08:05:07.Z", "2025-03-04T08:05:07.1234567891Z", "2025-03-04T08:05:07+01:00"}) {
    EXPECT_FALSE(ParseNanoInstant(bad).has_value()) << bad;
  }
  EXPECT_EQ(UuidPrefix("0190a1b2-c3d4"), "0190a1b2");
  EXPECT_EQ(UuidPrefix("abc"), "abc");
}

TEST_F(BundleTest, LayoutManifestAndDigest) {
  // These rows come back in the manifest expected below: the "business" value supplies clinicUuid
  // and clinicName, and the two patients make the count "patients":2.
  ASSERT_TRUE(RunSql(station_->pool(),
                     "INSERT INTO configurations (key, value) VALUES ('business', "
                     "'{\"uuid\":\"c-1\",\"name\":\"Cabinet Benali\"}');"
                     "INSERT INTO patients (uuid, first_name, last_name) VALUES ('p-1','A','B'),"
                     "('p-2','C','D');"));
  ASSERT_TRUE(EnsureDir(station_->images() / "sub"));
  // Written b before a, so the order expected in the archive cannot come from the order of
  // creation.
  ASSERT_TRUE(WriteFileAtomic(station_->images() / "b.png", "bee", 0600));
  ASSERT_TRUE(WriteFileAtomic(station_->images() / "a.jpg", "ay", 0600));
  ASSERT_TRUE(WriteFileAtomic(station_->images() / "sub" / "c.png", "sea", 0600));
  // Neither link may show up among the entries. Following the folder link would pull files from
  // /etc into the backup.
  fs::create_symlink("/etc/hostname", station_->images() / "link.png");
  fs::create_directory_symlink("/etc", station_->images() / "linked-folder");

  struct Case {
    std::string label;
    std::optional<WrappedKeys> keys;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"backup",
       std::nullopt,
       {"manifest.json", "app.db", "uploads/a.jpg", "uploads/b.png", "uploads/sub/c.png"}},
      {"transferable",
       WrappedKeys{std::string(60, 'k'), std::string(60, 'i')},
       {"manifest.json", "app.db", "recovery.key", "images-recovery.key", "uploads/a.jpg",
        "uploads/b.png", "uploads/sub/c.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto made = Make("manual", At(1741075507, 250'000'000), c.keys);
    ASSERT_TRUE(made) << made.error().message;
    // Compares order as well as names: the manifest first, then the database, the two keys when
    // given, and the images by path.
    EXPECT_EQ(EntryNames(made->path), c.entries);
    EXPECT_TRUE(UnzipAccepts(made->path));
    EXPECT_EQ(made->size, static_cast<int64_t>(fs::file_size(made->path)));

    const fs::path db = station_->data_dir() / "extracted.db";
    ASSERT_TRUE(extractBundleEntry(made->path, "app.db", db));
    const BackupManifest& m = made->manifest;
    // The digest is taken from the extracted file, so it shows that the manifest describes the
    // very bytes in the archive. Those are the encrypted bytes, which is why the validation below
    // needs the station's protector.
    EXPECT_EQ(m.databaseSha256, fileSHA256(db).value());
    EXPECT_EQ(m.databaseSizeBytes, static_cast<int64_t>(fs::file_size(db)));
    EXPECT_TRUE(validateSQLiteFile(db, std::nullopt, &station_->protector()));

    auto raw = archive::Reader::Open(made->path, BundleLimits())
                   ->ReadToBuffer("manifest.json", kManifestMaxBytes)
                   .value();
    // Pins the stored manifest byte for byte: key order, no spaces, counts in ascending key order
    // and no newline at the end. Doubled braces are the formatter's way of writing a single one.
    EXPECT_EQ(raw, fmt::format(R"({{"formatVersion":1,"uuid":"{}","kind":"manual",)"
                               R"("createdAt":"2025-03-04T08:05:07.25Z","appVersion":"1.0.17",)"
                               R"("schemaVersion":"migrations-017/tables-047","clinicUuid":"c-1",)"
                               R"("clinicName":"Cabinet Benali","stationName":"reception-pc",)"
                               R"("databaseSha256":"{}","databaseSizeBytes":{},)"
                               R"("snapshotCounts":{{"appointments":0,"consultations":0,)"
                               R"("patients":2,"payments":0,"prescriptions":0}}}})",
                               m.uuid, m.databaseSha256, m.databaseSizeBytes));
    auto read = readBundleManifest(made->path);
    ASSERT_TRUE(read && read->has_value());
    // Decoding and encoding again must give the same bytes, which shows that no field is lost or
    // changed on the way through the record.
    EXPECT_EQ(EncodeManifest(**read), raw);

    const fs::path uploads = station_->data_dir() / "images.restoring";
    ASSERT_TRUE(extractBundleUploads(made->path, uploads));
    EXPECT_EQ(ReadFile(uploads / "sub" / "c.png").value(), "sea");
    fs::remove_all(uploads);
    fs::remove(db);
    // Nothing but the bundle is left in the backups folder: no snapshot, no temporary.
    EXPECT_EQ(FolderNames(station_->backups()),
              std::vector<std::string>{made->path.filename().string()});
    // Both rounds use the same instant, so the next bundle can get this very name, and a bundle
    // never replaces an existing file.
    fs::remove(made->path);
  }
}

TEST_F(BundleTest, StationWithoutImagesOrClinicDetails) {
  auto made = Make("pre_restore");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(fs::path(made->path).filename().string().starts_with("norvessa-before-restore-"));
  // Without images there is no "uploads/" entry at all, not even one for an empty folder.
  EXPECT_EQ(EntryNames(made->path), (std::vector<std::string>{"manifest.json", "app.db"}));
  EXPECT_TRUE(made->manifest.clinicUuid.empty());
  EXPECT_TRUE(made->manifest.clinicName.empty());
  // An empty clinic detail must be left out as a key, not written as an empty string.
  const std::string raw = EncodeManifest(made->manifest);
  EXPECT_EQ(raw.find("clinicUuid"), std::string::npos);
}

TEST_F(BundleTest, ProgressReportsEachPhase) {
  std::vector<std::string> phases;
  auto made = Make("manual", SystemClock().Now(), std::nullopt,
                   [&](std::string_view phase, int64_t, int64_t) {
                     // Progress can be called many times within a phase, so only a change is
                     // recorded: snapshot, snapshot, checking becomes snapshot, checking. A phase
                     // that came back later would be listed twice and fail the comparison.
                     if (phases.empty() || phases.back() != phase) phases.emplace_back(phase);
                   });
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(phases, (std::vector<std::string>{"snapshot", "checking", "bundling"}));
}

// Snapshots taken while a writer commits numbered rows: each is a consistent state, an
// unbroken prefix of the commits, and its manifest counts what it holds.
TEST_F(BundleTest, SnapshotsAreConsistentWhileWritesGoOn) {
  std::atomic<bool> stop = false;
  std::atomic<int> committed = 0;
  std::thread writer([&] {
    for (int i = 1; !stop; ++i) {
      // Ids are given explicitly as 1, 2, 3 and so on, one commit per row. Any consistent snapshot
      // therefore holds exactly the ids 1 to n for some n, which the queries below rely on.
      auto st = models::Exec(station_->pool(),
                             "INSERT INTO patients (id, uuid, first_name, last_name) "
                             "VALUES (?, ?, 'N', 'N')",
                             int64_t{i}, fmt::format("p-{}", i));
      if (!st) {
        ADD_FAILURE() << st.error().message;
        return;
      }
      committed = i;
    }
  });
  std::vector<int64_t> seen;
  for (int i = 0; i < 20; ++i) {
    auto made = Make();
    ASSERT_TRUE(made) << made.error().message;
    const fs::path db = station_->data_dir() / "check.db";
    ASSERT_TRUE(extractBundleEntry(made->path, "app.db", db));
    EXPECT_TRUE(validateSQLiteFile(db, std::nullopt, &station_->protector()));

    auto uri = database::EncryptedFileURI(db, {"mode=ro"}, station_->protector()).value();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // An empty table has no minimum or maximum, so the defaults 1 and 0 let the same checks hold
    // with a count of 0.
    sqlite3_prepare_v2(raw,
                       "SELECT COUNT(*), COALESCE(MIN(id),1), COALESCE(MAX(id),0) FROM patients",
                       -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int64_t count = sqlite3_column_int64(stmt, 0);
    EXPECT_EQ(sqlite3_column_int64(stmt, 1), 1);
    // With ids 1, 2 and 4 the count would be 3 and the maximum 4, so a lost commit in the middle
    // shows as a difference.
    EXPECT_EQ(sqlite3_column_int64(stmt, 2), count);  // no gap
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    EXPECT_EQ(made->manifest.snapshotCounts.at("patients"), count);
    seen.push_back(count);
    fs::remove(db);
    // The next round may fall in the same second and ask for the same name, which would be refused
    // while this bundle exists.
    fs::remove(made->path);
    std::this_thread::sleep_for(5ms);
  }
  stop = true;
  writer.join();
  // A later snapshot may never hold fewer rows than an earlier one. Equal neighbours are fine
  // here; the check below asks for growth over the whole run.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.back(), seen.front()) << "the writer made no progress between snapshots";
}

// A damaged live database never becomes a bundle, and the run says why.
TEST_F(BundleTest, DamagedDatabaseIsNotBundled) {
  struct Case {
    std::string label;
    std::function<void()> damage;
    std::optional<std::string> text;  // nothing: any failure (the engine may notice first)
  };
  const std::vector<Case> cases = {
      {"a row breaks its table's rules",
       [&] {
         // Stores a NULL while the column still allows it, then edits the schema text so that the
         // column is NOT NULL. The pages stay well formed and only the check of the rows against
         // the schema can notice, so this case expects the exact integrity text.
         ASSERT_TRUE(RunSql(station_->pool(),
                            "CREATE TABLE damaged (x TEXT);"
                            "INSERT INTO damaged VALUES (NULL);"
                            "PRAGMA writable_schema=ON;"
                            "UPDATE sqlite_schema SET sql='CREATE TABLE damaged (x TEXT NOT NULL)' "
                            "WHERE name='damaged';"
                            "PRAGMA writable_schema=OFF;"));
         // Reopening makes the connections read the edited schema afresh.
         station_->Close();
         ASSERT_TRUE(station_->Open());
       },
       std::string(kIntegrityFailedText)},
      {"pages overwritten",
       [&] {
         // The rows make the file large enough for its middle to be worth overwriting. The
         // checkpoint moves them from the WAL into the main file; otherwise good copies in the WAL
         // could hide the damaged pages.
         ASSERT_TRUE(RunSql(station_->pool(),
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                            "WHERE i < 3000) INSERT INTO patients (uuid, first_name, last_name) "
                            "SELECT 'x-' || i, hex(randomblob(40)), 'L' FROM n;"
                            "PRAGMA wal_checkpoint(TRUNCATE);"));
         // Closed first, so no connection still holds good copies of the pages about to be
         // overwritten.
         station_->Close();
         const fs::path db = station_->data_dir() / "app.db";
         const auto size = fs::file_size(db);
         std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
         const std::string noise = testing::RandomBytes(4096 * 8, 9);
         // Rounds the middle down to a multiple of 4096: for a file of 1,000,000 bytes, 500,000 /
         // 4096 is 122 and the offset 499,712. The noise then covers eight whole blocks of 4096
         // bytes.
         f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
         f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
         f.close();
         ASSERT_TRUE(station_->Open());
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();  // a fresh station for each
    c.damage();
    auto made = Make();
    ASSERT_FALSE(made);
    if (c.text) {
      EXPECT_EQ(made.error().message, *c.text);
    }
    ExpectNoKey(made.error());
    // The folder must be empty altogether: no bundle, and no ".tmp-" snapshot left from the failed
    // check.
    EXPECT_TRUE(FolderNames(station_->backups()).empty())
        << ::testing::PrintToString(FolderNames(station_->backups()));
  }
}

TEST_F(BundleTest, NoRoomForABackupIsRefusedBeforeTheSnapshot) {
  station_->Close();
  const fs::path data = station_->data_dir();
  // The disk holds 16 MiB, less than the 64 MiB reserve alone, so the space check has to refuse
  // however small the database is. The function returns the reason for a failure, or an empty
  // string when all went as expected.
  const auto outcome = testing::RunOnSmallDisk(16 << 20, [&](const std::string& disk) {
    // The station's database (and its key file) on the small disk.
    const fs::path small = fs::path(disk) / "norvessa";
    fs::copy(data, small, fs::copy_options::recursive);
    ::setenv("XDG_DATA_HOME", disk.c_str(), 1);
    database::PoolOptions options;
    options.open_string =
        database::EncryptedFileURI(small / "app.db", database::kMainPoolParameters,
                                   station_->protector())
            .value();
    options.extra_pragmas = database::MainPoolPragmas();
    auto pool = database::Pool::Open(std::move(options));
    if (!pool) return "open: " + pool.error().message;
    // Starts from the station's own source and redirects only the pool and the data folder, so the
    // sizes and the free space are those of the small disk.
    BundleSource source = station_->Source();
    source.db = pool->get();
    source.data_dir = small;
    const auto before = FolderNames(small / "backups");
    const std::string uuid = NewUuidV7();
    auto made = makeBackupBundle(
        source, small / "backups" / BundleFileName("manual", SystemClock().Now(), uuid), uuid,
        "manual", SystemClock().Now());
    if (made) return std::string("the backup was made");
    if (!made.error().message.starts_with("not enough free disk space to make a backup (")) {
      return "text: " + made.error().message;
    }
    // An unchanged listing shows that the refusal left no snapshot or temporary file behind.
    if (FolderNames(small / "backups") != before) return std::string("something was written");
    return std::string();
  });
  // Where the small disk cannot be set up the test is skipped, since nothing was proved either
  // way.
  if (!outcome.available) GTEST_SKIP() << "no private mount namespace: " << outcome.report;
  EXPECT_TRUE(outcome.passed) << outcome.report;
}

// Killed at random moments, a process writing bundles leaves whole bundles under bundle
// names, and anything else only under ".tmp-" names.
TEST_F(BundleTest, KilledWritersLeaveOnlyWholeBundles) {
  // Together with the 20 images of 100 KiB this gives each run enough work for a kill to land in
  // the middle of a snapshot or a bundle.
  ASSERT_TRUE(RunSql(station_->pool(),
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 2000) "
                     "INSERT INTO patients (uuid, first_name, last_name) "
                     "SELECT 'k-' || i, hex(randomblob(60)), 'L' FROM n;"));
  ASSERT_TRUE(EnsureDir(station_->images()));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(WriteFileAtomic(station_->images() / fmt::format("{}.jpg", i),
                                testing::RandomBytes(100 * 1024, i), 0600));
  }
  // SQLite connections must not be carried across a fork, so the parent closes its own and each
  // child opens the database anew.
  station_->Close();
  // The fixed seed repeats the same series of delays, though not the point in the work at which
  // each kill lands.
  std::mt19937 gen(7);
  // For a fixed time, and on a loaded machine on until some run has finished a bundle.
  const auto until = std::chrono::steady_clock::now() + 12s;
  const auto hard_until = until + 60s;
  // A name without ".tmp-" can only come from the final rename, so one such name means that a
  // bundle was finished.
  auto finished_one = [&] {
    for (const std::string& name : FolderNames(station_->backups())) {
      if (!name.starts_with(".tmp-")) return true;
    }
    return false;
  };
  int kills = 0;
  while (std::chrono::steady_clock::now() < until ||
         (!finished_one() && std::chrono::steady_clock::now() < hard_until)) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The schema is already in place from the parent's station. _exit leaves without running the
      // exit handlers and destructors copied from the parent, and the codes 2 and 3 tell a failed
      // open from a failed bundle.
      if (!station_->Open(/*apply_schema=*/false)) ::_exit(2);
      // Each run its own second, so bundle names never meet (see the next test).
      const TimePoint base = SystemClock().Now() + std::chrono::hours(24 * kills);
      // Runs lie a day apart and bundles within a run a second apart: the third bundle of the run
      // after two kills is dated two days and two seconds ahead. The loop has no end of its own,
      // only the kill or a failure.
      for (int i = 0;; ++i) {
        if (!Make("manual", base + std::chrono::seconds(i))) ::_exit(3);
      }
    }
    // Past the fixed time no bundle has finished yet: the machine is slow (a sanitizer build
    // under load), so each run gets long enough to finish one.
    const bool extended = std::chrono::steady_clock::now() >= until;
    // The delay is 50 to 1549 ms at first and 1000 to 5999 ms once the fixed time is over.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(extended ? 1000 + gen() % 5000 : 50 + gen() % 1500));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that exits with 2 or 3 was not ended by a signal, so a failure of the writer itself
    // is not mistaken for a kill.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ++kills;
  }
  int whole = 0;
  for (const std::string& name : FolderNames(station_->backups())) {
    // Leftovers under a temporary name are what a kill is allowed to leave.
    if (name.starts_with(".tmp-")) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(name.starts_with("norvessa-backup-") && name.ends_with(".zip"));
    const fs::path bundle = station_->backups() / name;
    EXPECT_TRUE(UnzipAccepts(bundle));
    auto manifest = readBundleManifest(bundle);
    ASSERT_TRUE(manifest && manifest->has_value());
    const fs::path db = station_->data_dir() / "check.db";
    ASSERT_TRUE(extractBundleEntry(bundle, "app.db", db));
    // Goes further than the archive test: the database must also be the one that the manifest was
    // written for.
    EXPECT_EQ(fileSHA256(db).value(), (*manifest)->databaseSha256);
    EXPECT_TRUE(validateSQLiteFile(db, std::nullopt, &station_->protector()));
    ++whole;
  }
  // At no more than 1549 ms of waiting each, about seven runs fit into the 12 seconds, so fewer
  // than six means that the loop hardly ran.
  EXPECT_GT(kills, 5);
  EXPECT_GT(whole, 0) << "no bundle was finished in " << kills << " runs";
  ASSERT_TRUE(station_->Open());  // for the fixture's own checks
}

// Two runs in one second get the same bundle name (the UUID prefix of a version-7 UUID is
// its time): the second fails rather than replace the first one's bundle.
TEST_F(BundleTest, RunsInOneSecondNeverReplaceABundle) {
  const TimePoint at = SystemClock().Now();
  // The two UUIDs differ only in their last digit, so both shorten to 0190a1b2.
  const std::string a = "0190a1b2-0000-7000-8000-000000000001";
  const std::string b = "0190a1b2-0000-7000-8000-000000000002";
  const fs::path name = station_->backups() / BundleFileName("manual", at, a);
  // Confirms that the names really collide; without that, the second run would succeed for a
  // harmless reason.
  ASSERT_EQ(name, station_->backups() / BundleFileName("manual", at, b));
  auto first = makeBackupBundle(station_->Source(), name, a, "manual", at);
  ASSERT_TRUE(first) << first.error().message;
  auto second = makeBackupBundle(station_->Source(), name, b, "manual", at);
  ASSERT_FALSE(second);
  // The manifest still carries the first UUID, so the first bundle was kept, and the listing below
  // shows that the failed run also removed its own temporary file.
  EXPECT_EQ(readBundleManifest(name).value()->uuid, a);
  EXPECT_EQ(FolderNames(station_->backups()), std::vector<std::string>{name.filename()});
}

TEST_F(BundleTest, CopyKeepsTheOldCopyUntilTheNewOneIsWhole) {
  const fs::path src = station_->data_dir() / "src.zip";
  const fs::path dst = station_->data_dir() / "copy.zip";
  ASSERT_TRUE(WriteFileAtomic(src, testing::RandomBytes(9 << 20, 3), 0600));
  ASSERT_TRUE(WriteFileAtomic(dst, "the copy that was there", 0600));

  // A source that cannot be read must fail without touching the copy already there.
  auto failed = copyFile(station_->data_dir() / "missing.zip", dst);
  ASSERT_FALSE(failed);
  EXPECT_EQ(ReadFile(dst).value(), "the copy that was there");

  std::vector<int64_t> reports;
  ASSERT_TRUE(copyFile(src, dst, [&](std::string_view phase, int64_t done, int64_t total) {
    EXPECT_EQ(phase, "copying");
    EXPECT_EQ(total, 9 << 20);
    reports.push_back(done);
  }));
  EXPECT_EQ(fileSHA256(dst).value(), fileSHA256(src).value());
  // In 9 MiB there are two full steps of 4 MiB, which with the start makes three reports. The last
  // 1 MiB gets none, so a caller cannot wait for done to reach total.
  EXPECT_EQ(reports.size(), 3u);  // the start, then each 4 MiB
  for (const std::string& name : FolderNames(station_->data_dir())) {
    EXPECT_FALSE(name.starts_with(".tmp-")) << name;
  }
}

TEST_F(BundleTest, ShaOfAKnownText) {
  const fs::path p = station_->data_dir() / "abc";
  ASSERT_TRUE(WriteFileAtomic(p, "abc", 0600));
  // The published SHA-256 example for "abc". Elsewhere the digest is compared only with results of
  // the same function, so this is what ties it to the standard.
  EXPECT_EQ(fileSHA256(p).value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that cannot be opened is an error, not the digest of empty input.
  EXPECT_FALSE(fileSHA256(station_->data_dir() / "missing"));
}

// One archive and one of three outcomes: a refusal with the given text, a manifest, or a
// successful read that finds none. The last two are told apart by present, which counts only when
// error is empty.
struct ManifestCase {
  std::string label;
  std::vector<testing::RawEntry> entries;
  std::optional<std::string> error = std::nullopt;  // nothing: reads
  bool present = true;
};

TEST_F(BundleTest, ManifestReader) {
  using testing::RawFile;
  // Has an unknown key and leaves out the optional ones, so manifests with later additions or
  // fewer details must still read.
  const std::string good =
      R"({"formatVersion":1,"uuid":"u","kind":"manual","createdAt":"2025-03-04T08:05:07Z",)"
      R"("databaseSha256":"ab","databaseSizeBytes":3,"someday":{"x":1}})";
  // The oversized manifest is one byte above the limit and all spaces, so the size has to be
  // refused before the parser sees it. The last two are valid JSON and are turned down for their
  // content: an unsupported version and a missing uuid.
  const std::vector<ManifestCase> cases = {
      {"present, unknown keys ignored", {RawFile("manifest.json", good), RawFile("app.db", "db")}},
      {"none: a bundle from before manifests", {RawFile("app.db", "db")}, std::nullopt, false},
      {"over 1 MiB",
       {RawFile("manifest.json", std::string((1 << 20) + 1, ' ')), RawFile("app.db", "db")},
       "backup manifest is too large"},
      {"not JSON",
       {RawFile("manifest.json", "{nope"), RawFile("app.db", "db")},
       "invalid backup manifest: json: invalid syntax"},
      {"version 2",
       {RawFile("manifest.json", R"({"formatVersion":2,"uuid":"u","createdAt":"t",)"
                                 R"("databaseSha256":"ab"})")},
       "backup manifest is incomplete or unsupported"},
      {"no uuid",
       {RawFile("manifest.json", R"({"formatVersion":1,"createdAt":"t","databaseSha256":"ab"})")},
       "backup manifest is incomplete or unsupported"},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = station_->data_dir() / "m.zip";
    testing::WriteRawFile(zip.string(), testing::RawZip(c.entries));
    auto m = readBundleManifest(zip);
    if (c.error) {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().message, *c.error);
    } else {
      ASSERT_TRUE(m) << m.error().message;
      EXPECT_EQ(m->has_value(), c.present);
    }
  }
}

TEST_F(BundleTest, EntryReaders) {
  using testing::RawFile;
  const fs::path zip = station_->data_dir() / "r.zip";
  // Assembled by hand to hold a name that climbs out of its folder: taken as the rest after
  // "uploads/", "../x" would land beside the images folder.
  testing::WriteRawFile(zip.string(),
                        testing::RawZip({RawFile("app.db", "database"), RawFile("uploads/", ""),
                                         RawFile("uploads/../x", "escape")}));
  const fs::path dest = station_->data_dir() / "app.db.restore-check";
  // The old text is longer than the 8 bytes of the entry, so writing over it without replacing the
  // file would leave its tail behind.
  ASSERT_TRUE(WriteFileAtomic(dest, "left by an earlier run", 0600));
  ASSERT_TRUE(extractBundleEntry(zip, "app.db", dest));
  EXPECT_EQ(ReadFile(dest).value(), "database");

  auto missing = extractBundleEntry(zip, "recovery.key", dest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, R"("recovery.key" not found in backup bundle)");
  EXPECT_TRUE(bundleHasEntry(zip, "app.db"));
  // Names are compared with their case, and a bundle that cannot be opened answers no rather than
  // failing.
  EXPECT_FALSE(bundleHasEntry(zip, "App.db"));
  EXPECT_FALSE(bundleHasEntry(station_->data_dir() / "nothing.zip", "app.db"));

  const fs::path images = station_->data_dir() / "images.restoring";
  auto up = extractBundleUploads(zip, images);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().message,
            R"(refusing to extract "uploads/../x": escapes the destination directory)");
  // The refusal must leave no half-filled folder that a restore could take for the images, and the
  // file outside it must not exist either.
  EXPECT_FALSE(fs::exists(images));
  EXPECT_FALSE(fs::exists(station_->data_dir() / "x"));

  const fs::path not_zip = station_->data_dir() / "n.zip";
  ASSERT_TRUE(WriteFileAtomic(not_zip, "not a zip", 0600));
  auto bad = extractBundleEntry(not_zip, "app.db", dest);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not a valid archive: Not a zip archive");
}

TEST_F(BundleTest, ValidationUnderAnotherKeyFails) {
  auto made = Make();
  ASSERT_TRUE(made) << made.error().message;
  const fs::path db = station_->data_dir() / "check.db";
  ASSERT_TRUE(extractBundleEntry(made->path, "app.db", db));
  EXPECT_TRUE(validateSQLiteFile(db, std::nullopt, &station_->protector()));
  // An explicit key is 32 raw bytes, not hexadecimal text.
  const std::string other(32, '\x07');
  auto wrong = validateSQLiteFile(db, other);
  ASSERT_FALSE(wrong);
  ExpectNoKey(wrong.error());

  // A snapshot under an explicit key opens under that key only.
  const fs::path snap = station_->backups() / "explicit.db";
  // Uses the key that was just refused, now as the right one. Passing with it and failing under
  // the station's key shows that the key alone decides, not some fault in the file.
  ASSERT_TRUE(vacuumSnapshot(station_->Source(), snap, {}, other));
  EXPECT_TRUE(validateSQLiteFile(snap, other));
  EXPECT_FALSE(validateSQLiteFile(snap, std::nullopt, &station_->protector()));
}

}  // namespace
}  // namespace norvessa::backup
