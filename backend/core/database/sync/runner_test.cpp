/*
 * Checks the runner's name and error helpers on plain values, then runs ApplyMigrations and
 * ApplyDatabaseSchema with in-memory file sets against a test database. The fixture creates that
 * database without a schema, so a test sees the tables that it or the runner made. Results are
 * read back three ways: the recorded names, the tables present, and the log lines caught by
 * LogCapture. Where the order of execution matters, the SQL itself inserts rows and the test reads
 * them by rowid.
 */
#include "core/database/sync/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"

namespace norvessa::database::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The map sorts by path, so the order in which a test lists its files has no effect on the run.
MapFileSet Files(std::vector<std::pair<std::string, std::string>> files) {
  return MapFileSet(std::map<std::string, std::string>(files.begin(), files.end()));
}

// Diverts the log for as long as the object lives. The sink holds a pointer to this object, so it
// must stay where it was built, and the destructor puts the previous sink back before lines_ is
// destroyed.
class LogCapture {
 public:
  LogCapture() {
    // The line arrives as a view, so it is copied into a string that outlives the call.
    previous_ = log::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() { log::SetSink(previous_); }
  const std::vector<std::string>& lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  log::Sink previous_;
};

// GoogleTest builds a new fixture object for each test, so every test calls SetUp and gets its own
// db_.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = testing::TestDatabase::Create(/*apply_schema=*/false);
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use db_ without
    // a null check.
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }
  // The ids grow with each insert, so the result shows the order of recording as well as the
  // names. A failed query marks the test as failed and returns an empty list, so it can't pass for
  // an empty table.
  std::vector<std::string> Recorded() {
    auto rows =
        models::QueryMany<std::string>(db_->pool(), "SELECT name FROM migrations ORDER BY id");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<std::string>{};
  }
  // The name is matched exactly, including case. A failed query also gives false.
  bool HasTable(std::string_view name) {
    auto n = models::QueryOne<std::int64_t>(
        db_->pool(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", name);
    return n && *n == 1;
  }
  std::unique_ptr<testing::TestDatabase> db_;
};

// The cases cover both ways to have no number: no underscore at all, and a head before it that is
// empty or not purely digits. In "10_x_y.sql" the second underscore stays in the rest.
TEST(ExtractNumberPrefixTest, SplitsAtTheFirstUnderscore) {
  struct Case {
    std::string name;
    long long number;
    std::string rest;
  };
  for (const auto& c : std::vector<Case>{{"001_employees.sql", 1, "employees.sql"},
                                         {"10_x_y.sql", 10, "x_y.sql"},
                                         {"roles.sql", -1, "roles.sql"},
                                         {"abc_roles.sql", -1, "abc_roles.sql"},
                                         {"_x.sql", -1, "_x.sql"},
                                         {"1a_x.sql", -1, "1a_x.sql"}}) {
    auto [n, rest] = ExtractNumberPrefix(c.name);
    EXPECT_EQ(n, c.number) << c.name;
    EXPECT_EQ(rest, c.rest) << c.name;
  }
}

TEST(TableFileOrderTest, NumbersThenRestsThenWholeNames) {
  std::vector<std::string> names = {"010_z.sql",
                                    "001_uploads.sql",
                                    "9_a.sql",
                                    "004_station.sql",
                                    "004_accounts.sql",
                                    "001_employees.sql",
                                    "004_configurations.sql",
                                    "004_audit_logs.sql",
                                    "zeta.sql",
                                    "alpha.sql"};
  // std::sort may be used with this comparison here because the two unnumbered names start with
  // letters, which sort after every digit. Byte order and number order then never contradict each
  // other, as they could with a name like "5x.sql".
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return TableFileLess(a, b); });
  // Names without a prefix compare by their whole name with every other name, so the
  // order around them follows byte order ("0" < "a" < "z").
  EXPECT_THAT(names, ElementsAre("001_employees.sql", "001_uploads.sql", "004_accounts.sql",
                                 "004_audit_logs.sql", "004_configurations.sql", "004_station.sql",
                                 "9_a.sql", "010_z.sql", "alpha.sql", "zeta.sql"));
  // By bytes "10_a.sql" would come first, since "1" sorts before "9"; the numbers 9 and 10 decide
  // instead.
  EXPECT_TRUE(TableFileLess("9_a.sql", "10_a.sql"));
  EXPECT_FALSE(TableFileLess("10_a.sql", "9_a.sql"));
}

// The mixed-case message passes because the text is lowered before the search. "no such column" is
// close to both tolerated texts but matches neither, so it stays fatal.
TEST(CoveredBySchemaTest, OnlyTheTwoToleratedFailures) {
  EXPECT_TRUE(CoveredBySchema(MakeError("duplicate column name: price")));
  EXPECT_TRUE(CoveredBySchema(MakeError("No Such Table: lab_tests")));
  EXPECT_FALSE(CoveredBySchema(MakeError("near \"ALTR\": syntax error")));
  EXPECT_FALSE(CoveredBySchema(MakeError("UNIQUE constraint failed: roles.name")));
  EXPECT_FALSE(CoveredBySchema(MakeError("no such column: x")));
}

// On a new database 001_add_col fails because widgets does not exist yet; the failure is tolerated
// and the name recorded, and the table file then creates widgets with the size column already in
// it. README.md lacks the suffix and old/003_nested.up.sql shows up as a folder, so neither is run
// or logged.
TEST_F(RunnerTest, FreshDatabaseRecordsCoveredMigrationsAndSecondStartSkipsAll) {
  MapFileSet migrations = Files({
      {"000_placeholder.up.sql", "SELECT 1;"},
      {"001_add_col.up.sql", "ALTER TABLE widgets ADD COLUMN size INTEGER;"},
      {"002_make_things.up.sql", "CREATE TABLE IF NOT EXISTS things (id INTEGER);"},
      {"README.md", "not a migration"},
      {"old/003_nested.up.sql", "SELECT 1;"},
  });
  MapFileSet tables = Files(
      {{"001_widgets.sql", "CREATE TABLE IF NOT EXISTS widgets (id INTEGER, size INTEGER);"}});
  LogCapture log;
  ASSERT_TRUE(ApplyMigrations(db_->pool(), migrations));
  ASSERT_TRUE(ApplyDatabaseSchema(db_->pool(), tables));
  EXPECT_THAT(Recorded(), ElementsAre("000_placeholder.up.sql", "001_add_col.up.sql",
                                      "002_make_things.up.sql"));
  EXPECT_TRUE(HasTable("things"));
  EXPECT_TRUE(HasTable("widgets"));
  EXPECT_THAT(
      log.lines(),
      ElementsAre("[db] applied migration: 000_placeholder.up.sql",
                  "[db] migration not needed, the table files already cover it: "
                  "001_add_col.up.sql (no such table: widgets)",
                  "[db] applied migration: 001_add_col.up.sql",
                  "[db] applied migration: 002_make_things.up.sql",
                  "[db] all migrations applied successfully",
                  "[db] applied table file: 001_widgets.sql", "[db] schema applied successfully"));

  // The second start finds all three names recorded and executes none of the files, so the log has
  // one skip line for each.
  log.Clear();
  ASSERT_TRUE(ApplyMigrations(db_->pool(), migrations));
  EXPECT_THAT(log.lines(), ElementsAre("[db] migration already applied: 000_placeholder.up.sql",
                                       "[db] migration already applied: 001_add_col.up.sql",
                                       "[db] migration already applied: 002_make_things.up.sql",
                                       "[db] all migrations applied successfully"));
}

// The second statement fails because widgets already has a size column. The file ran in one
// transaction, so the table created ahead of the failure is rolled back with it, although the
// migration is recorded as applied.
TEST_F(RunnerTest, CoveredMigrationLeavesNoneOfItsStatements) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE widgets (id INTEGER, size INTEGER)"));
  MapFileSet migrations = Files({{"001_x.up.sql",
                                  "CREATE TABLE before_failure (id INTEGER);"
                                  "ALTER TABLE widgets ADD COLUMN size INTEGER;"
                                  "CREATE TABLE after_failure (id INTEGER);"}});
  LogCapture log;
  ASSERT_TRUE(ApplyMigrations(db_->pool(), migrations));
  EXPECT_THAT(Recorded(), ElementsAre("001_x.up.sql"));
  EXPECT_FALSE(HasTable("before_failure"));
  EXPECT_FALSE(HasTable("after_failure"));
  // The first line carries the reason; the usual "applied migration" line follows it.
  EXPECT_THAT(log.lines()[0], HasSubstr("(duplicate column name: size)"));
}

// Each migration has its own transaction: table a survives from 000_ok, while b, created in the
// same file as the syntax error, is rolled back. The early return keeps 002_later from running.
TEST_F(RunnerTest, FailingMigrationIsFatalNotRecordedAndLaterFilesAreNotTried) {
  MapFileSet migrations = Files({{"000_ok.up.sql", "CREATE TABLE a (id INTEGER);"},
                                 {"001_bad.up.sql", "CREATE TABLE b (id INTEGER); ALTR TABLE b;"},
                                 {"002_later.up.sql", "CREATE TABLE c (id INTEGER);"}});
  LogCapture log;
  auto st = ApplyMigrations(db_->pool(), migrations);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message, HasSubstr("failed to execute migration 001_bad.up.sql: "));
  EXPECT_THAT(st.error().message, HasSubstr("syntax error"));
  EXPECT_THAT(Recorded(), ElementsAre("000_ok.up.sql"));
  EXPECT_TRUE(HasTable("a"));
  EXPECT_FALSE(HasTable("b"));
  EXPECT_FALSE(HasTable("c"));

  // The next start tries it again.
  auto again = ApplyMigrations(db_->pool(), migrations);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message, HasSubstr("001_bad.up.sql"));
}

// The added message context must leave the error's kind intact, so a caller can still recognise a
// constraint failure. Recorded() can be read here because the migrations table is created before
// any file runs.
TEST_F(RunnerTest, ConstraintFailureInAMigrationIsFatal) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE u (v INTEGER UNIQUE); INSERT INTO u VALUES (1);"));
  MapFileSet migrations = Files({{"001_dup.up.sql", "INSERT INTO u VALUES (1);"}});
  auto st = ApplyMigrations(db_->pool(), migrations);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, ErrorKind::kConstraint);
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(RunnerTest, CommittedButUnrecordedColumnMigrationCountsAsCoveredOnRepeat) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE widgets (id INTEGER)"));
  auto migrations = Files({{"001_add.up.sql", "ALTER TABLE widgets ADD COLUMN size INTEGER;"}});
  ASSERT_TRUE(ApplyMigrations(db_->pool(), migrations));
  // The process ended between the commit and the record.
  ASSERT_TRUE(db_->Exec("DELETE FROM migrations"));
  LogCapture log;
  ASSERT_TRUE(ApplyMigrations(db_->pool(), migrations));
  EXPECT_THAT(log.lines()[0], HasSubstr("already cover it: 001_add.up.sql (duplicate column"));
  EXPECT_THAT(Recorded(), ElementsAre("001_add.up.sql"));
}

// CREATE TABLE IF NOT EXISTS accepts the existing table without its name column, so the error
// first appears when the applied names are read. The exact comparison also shows that
// ApplyMigrations passes this message on without a further prefix.
TEST_F(RunnerTest, UnreadableMigrationsTableIsFatal) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE migrations (id INTEGER)"));
  auto st = ApplyMigrations(db_->pool(), Files({{"000_x.up.sql", "SELECT 1;"}}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "failed to query applied migrations: no such column: name");
}

// The early return skips the closing "all migrations applied" line but comes after the migrations
// table has been created.
TEST_F(RunnerTest, NoMigrationFiles) {
  LogCapture log;
  ASSERT_TRUE(ApplyMigrations(db_->pool(), Files({{"notes.txt", "x"}})));
  EXPECT_THAT(log.lines(), ElementsAre("[db] no migration files found"));
  EXPECT_TRUE(HasTable("migrations"));
}

TEST_F(RunnerTest, MigrationsRunInByteOrderOfTheirNames) {
  MapFileSet migrations = Files({{"010_b.up.sql", "INSERT INTO seen VALUES ('010');"},
                                 {"009_a.up.sql", "INSERT INTO seen VALUES ('009');"},
                                 {"000_t.up.sql", "CREATE TABLE seen (v TEXT);"}});
  ASSERT_TRUE(ApplyMigrations(db_->pool(), migrations));
  // The rows are checked as well as the status: an insert run before 000_t would fail with "no
  // such table", which is tolerated, so ApplyMigrations would succeed with that row missing.
  auto seen = models::QueryMany<std::string>(db_->pool(), "SELECT v FROM seen ORDER BY rowid");
  ASSERT_TRUE(seen);
  EXPECT_THAT(*seen, ElementsAre("009", "010"));
}

// The expected run is 000_seen, 001_employees, 001_uploads, 9_early, 10_late: the number decides
// first, then the rest of the name. The text file and the folder are passed over.
TEST_F(RunnerTest, TableFilesRunInPrefixOrderInOneTransaction) {
  MapFileSet tables = Files({{"001_uploads.sql", "INSERT INTO seen VALUES ('uploads');"},
                             {"001_employees.sql", "INSERT INTO seen VALUES ('employees');"},
                             {"10_late.sql", "INSERT INTO seen VALUES ('10');"},
                             {"9_early.sql", "INSERT INTO seen VALUES ('9');"},
                             {"000_seen.sql", "CREATE TABLE IF NOT EXISTS seen (v TEXT);"},
                             {"notes.txt", "not sql"},
                             {"sub/000_x.sql", "not run"}});
  LogCapture log;
  ASSERT_TRUE(ApplyDatabaseSchema(db_->pool(), tables));
  auto seen = models::QueryMany<std::string>(db_->pool(), "SELECT v FROM seen ORDER BY rowid");
  ASSERT_TRUE(seen);
  EXPECT_THAT(*seen, ElementsAre("employees", "uploads", "9", "10"));

  // For table files a missing table is fatal, since CoveredBySchema is consulted for migrations
  // alone. The failure in the second file also undoes the table made by the first.
  MapFileSet failing = Files({{"000_a.sql", "CREATE TABLE IF NOT EXISTS kept_out (v TEXT);"},
                              {"001_b.sql", "INSERT INTO no_such VALUES (1);"}});
  auto st = ApplyDatabaseSchema(db_->pool(), failing);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message, HasSubstr("failed to execute SQL file 001_b.sql: "));
  EXPECT_FALSE(HasTable("kept_out"));
}

}  // namespace
}  // namespace norvessa::database::sync
