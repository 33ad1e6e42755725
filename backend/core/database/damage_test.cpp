/*
 * Damages pages of real test databases and checks when the process-wide mark is set, what it
 * reports and who hears of it. Each test starts with a Recorded, which clears the mark and
 * captures error entries, then fills a database through WithPatients and has WatchForDamage watch
 * it. DamagePageOf breaks a page, which a pooled statement or RunQuickCheck then meets. Mark,
 * listeners, watched path and log sink outlive a test, so Recorded resets them on the way out.
 */
#include "core/database/damage.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"

namespace norvessa::database {
namespace {

using testing::TestDatabase;

// The error entries written while it lives, and a clean mark before and after.
class Recorded {
 public:
  Recorded() {
    ResetDamageForTesting();
    previous_ = log::SetEntrySink([this](log::Level level, std::string_view msg,
                                         std::vector<log::Field> fields) {
      std::lock_guard lock(mu_);
      // Lower levels are dropped, so a test can count the entries exactly.
      if (level != log::Level::kError) return;
      std::string line(msg);
      for (const auto& f : fields) line += " " + f.key + "=" + f.value.dump();
      lines_.push_back(line);
    });
  }
  ~Recorded() {
    // The sink's lambda holds this object, so it must be gone before the members are; the
    // listeners, forgotten next, refer to locals of the test.
    log::SetEntrySink(previous_);
    ResetDamageForTesting();
    WatchForDamage({});
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  log::EntrySink previous_;
};

Result<std::unique_ptr<TestDatabase>> WithPatients(bool encrypted, int count) {
  auto db = encrypted ? TestDatabase::CreateEncrypted() : TestDatabase::Create();
  if (!db) return db;
  for (int i = 0; i < count; ++i) {
    if (auto p = (*db)->InsertPatient("Amina", "Patient" + std::to_string(i)); !p) {
      return Fail(p.error());
    }
  }
  return db;
}

// The name in the leading SQL comment is what the report's statement must hold.
constexpr std::string_view kListPatients =
    "-- name: ListPatients :many\nSELECT uuid FROM patients ORDER BY id";

// Each storage kind gets its own Recorded, so the second round starts unmarked.
TEST(DatabaseDamage, AStatementOnADamagedPageMarksTheWatchedDatabaseOnce) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted storage" : "plain storage");
    Recorded recorded;
    auto db = WithPatients(encrypted, 3);
    ASSERT_TRUE(db) << db.error().message;
    WatchForDamage((*db)->db_path());
    std::vector<DamageReport> heard;
    OnDatabaseDamage([&](const DamageReport& r) { heard.push_back(r); });
    ASSERT_TRUE((*db)->DamagePageOf("patients"));
    EXPECT_FALSE(IsDatabaseDamaged()) << "nothing read the page yet";

    for (int attempt = 0; attempt < 3; ++attempt) {
      auto rows = models::QueryMany<std::string>((*db)->pool(), kListPatients);
      // The low byte is the primary result code: an extended one such as 779
      // (SQLITE_CORRUPT_INDEX) still gives 11, SQLITE_CORRUPT.
      ASSERT_FALSE(rows);
      // The caller still gets SQLite's own answer.
      EXPECT_EQ(rows.error().code & 0xff, SQLITE_CORRUPT) << rows.error().message;
    }
    ASSERT_TRUE(IsDatabaseDamaged());
    auto report = DatabaseDamage();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->statement, "ListPatients");
    EXPECT_NE(report->reason.find("malformed"), std::string::npos) << report->reason;
    // 10 characters of date, the T, 12 of time with milliseconds, and the Z make 24.
    EXPECT_EQ(report->marked_at.size(), 24u) << report->marked_at;
    ASSERT_EQ(heard.size(), 1u) << "listeners hear the mark once";
    ASSERT_EQ(recorded.lines().size(), 1u) << "one log line, however many statements fail";
    EXPECT_NE(recorded.lines()[0].find("the clinic database is damaged"), std::string::npos);
    // Recorded dumps field values as JSON, so a string value is searched for with its quotes.
    EXPECT_NE(recorded.lines()[0].find("\"db\""), std::string::npos) << recorded.lines()[0];

    // A listener that comes later still hears it.
    int late = 0;
    OnDatabaseDamage([&](const DamageReport&) { ++late; });
    EXPECT_EQ(late, 1);
  }
}

TEST(DatabaseDamage, OtherFailuresAndOtherFilesLeaveTheMarkAlone) {
  Recorded recorded;
  auto watched = WithPatients(false, 1);
  ASSERT_TRUE(watched);
  WatchForDamage((*watched)->db_path());

  // Failures that are not damage.
  struct Case {
    std::string_view name;
    std::string_view sql;
  } cases[] = {
      {"constraint", "INSERT INTO patients (uuid, first_name) VALUES (NULL, 'x')"},
      {"unknown table", "SELECT * FROM no_such_table"},
      {"syntax", "SELEC 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement must fail first, or the unset mark would prove nothing.
    EXPECT_FALSE(models::Exec((*watched)->pool(), c.sql));
    EXPECT_FALSE(IsDatabaseDamaged());
  }

  // Damage in a file that is not the station database (a backup being checked, a test
  // copy) is that caller's business.
  auto other = WithPatients(false, 1);
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->DamagePageOf("patients"));
  // The same query sets the mark in the test above; here the watched path is still the first file,
  // so it only fails.
  EXPECT_FALSE(models::QueryMany<std::string>((*other)->pool(), kListPatients));
  EXPECT_FALSE(IsDatabaseDamaged());
  EXPECT_TRUE(recorded.lines().empty());
}

TEST(DatabaseDamage, TheQuickCheckFindsDamageNoStatementHasMetYet) {
  Recorded recorded;
  auto db = WithPatients(true, 200);
  ASSERT_TRUE(db) << db.error().message;
  WatchForDamage((*db)->db_path());
  const auto& options = (*db)->options();

  auto sound = RunQuickCheck(options.open_string, options.extra_pragmas);
  ASSERT_TRUE(sound) << sound.error().message;
  EXPECT_TRUE(sound->ok());
  EXPECT_FALSE(IsDatabaseDamaged());

  // An index that no statement of the test reads.
  ASSERT_TRUE((*db)->DamagePageOf("idx_patients_phone_number"));
  EXPECT_FALSE(IsDatabaseDamaged());
  auto damaged = RunQuickCheck(options.open_string, options.extra_pragmas);
  // Either the check lists its findings or it cannot walk the page at all; both mark.
  if (damaged) {
    EXPECT_FALSE(damaged->ok());
  }
  ASSERT_TRUE(IsDatabaseDamaged());
  EXPECT_TRUE(DatabaseDamage()->statement.empty() ||
              DatabaseDamage()->statement.starts_with("PRAGMA quick_check"))
      << DatabaseDamage()->statement;
  EXPECT_EQ(recorded.lines().size(), 1u);

  // The check never writes: the pool still reads the table itself.
  auto rows = models::QueryMany<std::string>((*db)->pool(), kListPatients);
  // Only an index page was damaged, so all 200 rows still come back.
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->size(), 200u);
}

}  // namespace
}  // namespace norvessa::database
