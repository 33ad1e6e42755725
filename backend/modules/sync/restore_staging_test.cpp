/*
 * Exercises the staging area that holds fetched rows per kind before a restore uses them. Each
 * test opens a staging in a fresh test database folder, writes a kind's rows between Begin and End
 * with one or more Puts, and reads them back through Each. The tests pin down the order and
 * merging of repeated ids, the stop at a visitor's error, and the life of the file on disk.
 */
#include "modules/sync/restore_staging.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/database/testing/fixture.h"

namespace norvessa::sync {
namespace {

namespace fs = std::filesystem;

// The lookup's pointer is dereferenced unchecked, so the key must name an existing wire kind.
const wire::Kind& Patients() { return *wire::KindOfPushKey("patients"); }
const wire::Kind& Uploads() { return *wire::KindOfPushKey("uploads"); }

// Flattens the rows to "id=v" strings, so one vector comparison covers ids, values and order at
// once; a row without "v" would show as "id=".
std::vector<std::string> Walk(RestoreStaging& staging, const wire::Kind& kind) {
  std::vector<std::string> seen;
  EXPECT_TRUE(staging.Each(kind, [&](std::string_view id, const Json& row) -> Status {
    seen.push_back(std::string(id) + "=" + row.value("v", ""));
    return Ok();
  }));
  return seen;
}

TEST(RestoreStaging, KeepsEachIdsLastCopyInTheOrderTheLastCopiesCame) {
  auto dir = database::testing::TestDatabase::Create(false);
  ASSERT_TRUE(dir);
  auto staging = RestoreStaging::Open((*dir)->dir());
  ASSERT_TRUE(staging) << staging.error().message;
  ASSERT_TRUE((*staging)->Begin(Patients()));
  ASSERT_TRUE((*staging)->Put({Json{{"id", "a"}, {"v", "1"}}, Json{{"id", "b"}, {"v", "1"}}}));
  // A row changed between two pages comes again on the later one.
  ASSERT_TRUE((*staging)->Put({Json{{"id", "a"}, {"v", "2"}}, Json{{"id", "c"}, {"v", "1"}}}));
  ASSERT_TRUE((*staging)->End());
  ASSERT_TRUE((*staging)->Begin(Uploads()));
  ASSERT_TRUE((*staging)->Put({Json{{"id", "a"}, {"v", "upload"}}}));
  ASSERT_TRUE((*staging)->End());

  // Four rows were put but "a" came twice: its later copy takes both the value and the place, so
  // "b" now precedes it and the count is 3. The upload with id "a" stays apart because kinds do
  // not share ids.
  EXPECT_EQ(Walk(**staging, Patients()), (std::vector<std::string>{"b=1", "a=2", "c=1"}));
  EXPECT_EQ(Walk(**staging, Uploads()), (std::vector<std::string>{"a=upload"}));
  EXPECT_EQ((*staging)->Count(Patients()).value_or(-1), 3);
}

TEST(RestoreStaging, WalksMoreRowsThanOneReadHoldsAndStopsAtTheVisitorsError) {
  auto dir = database::testing::TestDatabase::Create(false);
  ASSERT_TRUE(dir);
  auto staging = RestoreStaging::Open((*dir)->dir());
  ASSERT_TRUE(staging);
  ASSERT_TRUE((*staging)->Begin(Patients()));
  std::vector<Json> rows;
  for (int i = 0; i < 700; ++i) rows.push_back(Json{{"id", "p" + std::to_string(i)}});
  ASSERT_TRUE((*staging)->Put(rows));
  ASSERT_TRUE((*staging)->End());
  int n = 0;
  ASSERT_TRUE((*staging)->Each(Patients(), [&](std::string_view id, const Json&) -> Status {
    // The counter gives the expected id and then moves on, so a skipped, repeated or misplaced row
    // fails at its own position.
    EXPECT_EQ(id, "p" + std::to_string(n++));
    return Ok();
  }));
  EXPECT_EQ(n, 700);
  Status stopped = (*staging)->Each(Patients(), [&](std::string_view id, const Json&) -> Status {
    if (id == "p300") return Fail(MakeError("refused p300"));
    return Ok();
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "refused p300");
}

// The file holds nothing readable without the run's key, goes with the staging, and one a
// crashed run left is swept.
TEST(RestoreStaging, TheFileIsEncryptedRemovedAtTheEndAndSweptWhenLeftBehind) {
  auto dir = database::testing::TestDatabase::Create(false);
  ASSERT_TRUE(dir);
  const fs::path folder = (*dir)->dir();
  fs::path path;
  {
    auto staging = RestoreStaging::Open(folder);
    ASSERT_TRUE(staging);
    // The path is copied out because the staging is gone when the block closes, and its file is
    // looked for afterwards.
    path = (*staging)->path();
    EXPECT_TRUE(path.filename().string().starts_with("restore-fetch-"));
    ASSERT_TRUE((*staging)->Begin(Patients()));
    ASSERT_TRUE((*staging)->Put({Json{{"id", "pat"}, {"lastName", "Benali-Haddad"}}}));
    ASSERT_TRUE((*staging)->End());
    auto bytes = ReadFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find("Benali-Haddad"), std::string::npos);
    EXPECT_EQ(bytes->find("SQLite format"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(path));

  const fs::path left = folder / "restore-fetch-0190a000-0000-7000-8000-000000000000.db";
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // sweep runs.
  std::ofstream(left) << "left by a crash";
  std::ofstream(left.string() + "-journal") << "and its journal";
  std::ofstream(folder / "restore-fetch-notes.txt") << "not ours";
  SweepRestoreStaging(folder);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(left.string() + "-journal"));
  EXPECT_TRUE(fs::exists(folder / "restore-fetch-notes.txt"));
}

}  // namespace
}  // namespace norvessa::sync
