// The uploads kind through the sync family against the real cloud service: the family's
// case table, and what counts as a caught-up round for its held records.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/sync/kinds/uploads.h"
#include "tests/sync/family_fixture.h"

namespace norvessa::testing {
namespace {

// The variant is the file's size; a blocked upload's file name is held by another upload.
struct UploadsCase {
  using Kind = sync::kinds::Uploads;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO uploads (uuid, filename, mime_type, size, created_at, updated_at) "
        "VALUES ('{0}', '{0}.bin', 'application/octet-stream', {1}, '{2}', '{2}') "
        "ON CONFLICT (uuid) DO UPDATE SET size = excluded.size, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    std::string size = s.Value(fmt::format("SELECT size FROM uploads WHERE uuid = '{}'", id));
    return size.starts_with("error") || size == "NULL" ? 0 : std::stoi(size);
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "INSERT INTO uploads (uuid, filename, updated_at) VALUES ('blocker-{0}', '{0}.bin', "
        "'2020-01-01T00:00:00.000Z')",
        id));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DELETE FROM uploads WHERE uuid = 'blocker-{}'", id));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Uploads, FamilyCases, ::testing::Types<UploadsCase>);

using UploadsFamily = FamilyCases<UploadsCase>;

// A held record's tries count toward "failed" only in rounds in which no kind's pull came
// back as a full page: a first sync that brings parents after their children lists none.
TEST_F(UploadsFamily, TriesInCaughtUpRoundsCountOnlyRoundsWithoutAFullPage) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  ASSERT_TRUE(UploadsCase::Block(doctor, "stuck"));
  const std::string t = Stamp(front, -std::chrono::minutes(1));
  UploadsCase::Put(front, "stuck", t, 1);
  ASSERT_TRUE(front.engine().tick());
  ASSERT_TRUE(doctor.engine().tick());  // held in a round with a short page
  ASSERT_TRUE(this->HoldOf(doctor, "stuck"));

  // 450 more uploads: the doctor's next pulls are a full page, a full page, then short.
  std::string values;
  for (int i = 0; i < 450; ++i) {
    values +=
        fmt::format("{}('bulk-{:03}', 'bulk-{:03}.bin', 1, '{}', '{}')", i ? "," : "", i, i, t, t);
  }
  ASSERT_TRUE(
      front.Exec("INSERT INTO uploads (uuid, filename, size, created_at, updated_at) "
                 "VALUES " +
                 values));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(front.engine().tick());

  struct Round {
    const char* page;
    std::int64_t tries, caught_up_tries;
  };
  const Round rounds[] = {
      {"200 rows, full", 2, 1}, {"200 rows, full", 3, 1}, {"50 rows", 4, 2}, {"no rows", 5, 3}};
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.page);
    ASSERT_TRUE(doctor.engine().tick());
    auto hold = HoldOf(doctor, "stuck");
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->Tries, r.tries);
    EXPECT_EQ(hold->CaughtUpTries, r.caught_up_tries);
  }
  EXPECT_EQ(std::stoi(doctor.Value("SELECT COUNT(*) FROM uploads WHERE uuid LIKE 'bulk-%'")), 450);
  log_.Take();
}

// A conflict the store will not take is logged with the kind's text; the rest of the page
// and the pull cursor go on.
TEST_F(UploadsFamily, AFailingConflictInsertIsLoggedAndTheRoundGoesOn) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  const std::string t = Stamp(front, -std::chrono::seconds(5));
  UploadsCase::Put(front, "clash", t, 1);
  UploadsCase::Put(front, "plain", Stamp(front, -std::chrono::seconds(4)), 1);
  ASSERT_TRUE(front.engine().tick());
  UploadsCase::Put(doctor, "clash", t, 2);
  Settle(doctor);
  ASSERT_TRUE(
      doctor.Exec("CREATE TRIGGER refuse_conflicts BEFORE INSERT ON sync_conflicts "
                  "BEGIN SELECT RAISE(ABORT, 'conflict refused'); END;"));
  log_.Take();
  ASSERT_TRUE(doctor.engine().tick());
  EXPECT_EQ(log_.Take(), std::vector<std::string>{
                             "sync: failed to log upload conflict clash: conflict refused"});
  EXPECT_EQ(UploadsCase::VariantOf(doctor, "clash"), 2);
  EXPECT_EQ(UploadsCase::VariantOf(doctor, "plain"), 1);
  EXPECT_NE(doctor.Value("SELECT last_pulled_at FROM sync_state WHERE entity_type = 'uploads'"),
            "NULL");
}

}  // namespace
}  // namespace norvessa::testing
