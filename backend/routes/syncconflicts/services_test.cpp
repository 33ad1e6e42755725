// The overview's section of rows that failed to sync, over a real database: quarantined
// pushes and held pulls, and when a held pull counts as failed rather than waiting.

#include "routes/syncconflicts/services.h"

#include <gtest/gtest.h>

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/holds.h"

namespace norvessa::routes::syncconflicts {
namespace {

// Each test gets its own database, filled through the sync module's own hold and conflict
// functions or by plain SQL, and read back through the service.
class FailedSyncsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log output is silenced only while the database is created. The previous sink is restored
    // before the assertion, so a failed setup does not leave logging off for later tests.
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    // The queries object needs the pool, which exists only once the database does, hence the
    // optional filled here.
    q_.emplace(db_->pool());
  }

  // A pulled appointment that failed `caught_up` times in caught-up rounds and
  // `full_pages` times in rounds with a full page.
  void Hold(const std::string& id, int caught_up, int full_pages, const std::string& first_try) {
    const auto& kind = *sync::wire::KindOfPushKey("appointments");
    FakeClock clock;
    auto at = helpers::ParseISOTimestamp(first_try);
    ASSERT_TRUE(at);
    clock.Set(std::chrono::time_point_cast<TimePoint::duration>(*at));
    Json record = {{"id", id}, {"updatedAt", first_try}};
    // The third value tells whether the round was caught up. The first try is a caught-up one
    // whenever any are requested.
    sync::KindCall first{*q_, clock, caught_up > 0};
    // The first hold already counts as one failure, which is why the loop below starts at 1: for
    // ten caught-up failures it makes this call and then nine more. Its reason is replaced by the
    // later ones.
    ASSERT_TRUE(sync::HoldPulled(first, kind, "appointments", record, "FOREIGN KEY constraint failed"));
    for (int i = 1; i < caught_up; ++i) {
      sync::KindCall call{*q_, clock, true};
      ASSERT_TRUE(sync::NoteHoldFailed(call, "appointments", id, "patient not on this station"));
    }
    // These tries pass false for caught up, so they must not bring the hold any closer to being
    // listed.
    for (int i = 0; i < full_pages; ++i) {
      sync::KindCall call{*q_, clock, false};
      ASSERT_TRUE(sync::NoteHoldFailed(call, "appointments", id, "patient not on this station"));
    }
  }

  ConflictSection FailedSection() {
    auto all = SyncConflictService(db_->pool()).ListAll();
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded and execution goes on.
    EXPECT_TRUE(all.success) << all.error;
    return all.data.sections.at(4);
  }

  // Declared before q_, so it is destroyed after it and the queries object never outlives the pool
  // it was built on.
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::optional<models::Queries> q_;
};

TEST_F(FailedSyncsTest, AHoldIsListedOnlyAfterTenCaughtUpFailures) {
  struct Case {
    std::string name;
    int caught_up, full_pages;
    bool listed;
  };
  // The cases sit on both sides of the limit: nine caught-up failures are not enough, even with
  // thirty full-page tries added, while ten are enough with or without a full-page try.
  for (const auto& c : std::vector<Case>{{"nine caught-up failures", 9, 0, false},
                                         {"ten", 10, 0, true},
                                         {"nine and tries in rounds with a full page", 9, 30, false},
                                         {"a first try in a full page, then ten", 10, 1, true}}) {
    SCOPED_TRACE(c.name);
    // All cases share one database and the same id, so the previous hold has to go before the next
    // is made.
    ASSERT_TRUE(db_->Exec("DELETE FROM sync_pull_holds"));
    Hold("a-1", c.caught_up, c.full_pages, "2026-03-01T10:00:00.000Z");
    auto all = SyncConflictService(db_->pool()).ListAll();
    ASSERT_TRUE(all.success) << all.error;
    const ConflictSection& failed = all.data.sections.at(4);
    EXPECT_EQ(failed.count, c.listed ? 1 : 0);
    // No conflicts exist in this test, so the failed section alone must make up the total.
    EXPECT_EQ(all.data.total_count, failed.count);
    // A hold is either listed or waiting, never both, so this count is the opposite of the
    // section's.
    EXPECT_EQ(all.data.waiting_count, c.listed ? 0 : 1);
    if (!c.listed) continue;
    ASSERT_EQ(failed.items.size(), 1u);
    const ConflictListItem& item = failed.items[0];
    // The reason is the one from the latest failure, not the foreign key message the hold began
    // with, and createdAt is the time of the first try.
    EXPECT_EQ(jsonrec::ToJson(item),
              (Json{{"uuid", "held:appointments:a-1"},
                    {"entityType", "appointments"},
                    {"entityUuid", "a-1"},
                    {"displayName", "a-1"},
                    {"keptSource", ""},
                    {"reason", "Not applied on this station: patient not on this station"},
                    {"identical", false},
                    {"createdAt", "2026-03-01T10:00:00.000Z"},
                    {"kind", "held"}}));
  }
}

TEST_F(FailedSyncsTest, QuarantinedAndHeldRowsComeNewestFirst) {
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO sync_quarantine (entity_type, entity_uuid, reason, created_at) VALUES "
      "('patients', 'p-1', 'payload too large', '2026-03-01T09:00:00.000Z'),"
      "('sync_deletions', 'patients:p-2', 'unknown entity', '2026-03-01T11:00:00.000Z')"));
  Hold("a-1", 10, 0, "2026-03-01T10:00:00.000Z");
  Hold("a-2", 12, 0, "2026-03-01T12:00:00.000Z");
  // This is the newest row of all, but two failures leave it waiting, so it must be missing from
  // the order below.
  Hold("a-3", 2, 0, "2026-03-01T13:00:00.000Z");
  const ConflictSection failed = FailedSection();
  EXPECT_EQ(failed.entity_type, "sync_quarantine");
  EXPECT_EQ(failed.label, "Failed to sync");
  std::vector<std::string> order;
  for (const auto& item : failed.items) order.push_back(item.uuid + " " + item.kind);
  // By time the rows are 12:00, 11:00, 10:00 and 09:00, so the two sources alternate and the merge
  // has to switch lists at every step.
  EXPECT_EQ(order, (std::vector<std::string>{"held:appointments:a-2 held",
                                             "sync_deletions:patients:p-2 quarantine",
                                             "held:appointments:a-1 held",
                                             "patients:p-1 quarantine"}));
  EXPECT_EQ(failed.items[1].reason, "unknown entity");
  // The quarantined deletion's entity id itself contains a colon, so its item id has three parts
  // although it has no held prefix.
  EXPECT_EQ(failed.items[1].display_name, "patients:p-2");
}

TEST_F(FailedSyncsTest, ASnapshotThatDoesNotDecodeIsListedWithoutADiff) {
  auto patient = db_->InsertPatient("Amina", "Benali");
  ASSERT_TRUE(patient);
  // The snapshot's id is a number, which makes the comparison fail while the conflict row itself
  // is stored normally.
  ASSERT_TRUE(sync::logConflict(*q_, "patients", *patient, sync::kKeptLocal, Json{{"id", 5}}));
  std::vector<std::pair<std::string, std::string>> entries;
  // The sink writes into a local vector, so it is replaced by the previous one before the
  // assertions, any of which could end the test early.
  auto prev = log::SetEntrySink([&](log::Level level, std::string_view msg,
                                    std::vector<log::Field> fields) {
    if (level != log::Level::kError) return;
    std::string uuid;
    for (const auto& f : fields) {
      if (f.key == "uuid") uuid = f.value.get<std::string>();
    }
    entries.emplace_back(std::string(msg), uuid);
  });
  SyncConflictService service(db_->pool());
  auto one = service.ListUnresolved("patients", *patient);
  auto all = service.ListAll();
  log::SetEntrySink(prev);
  ASSERT_TRUE(one.success && all.success);
  ASSERT_EQ(one.data.conflicts.size(), 1u);
  EXPECT_FALSE(one.data.conflicts[0].diff.has_value());
  EXPECT_EQ(jsonrec::ToJson(one.data.conflicts[0])["diff"], nullptr);
  // Both calls attempt the failing comparison, but only the single-record view logs it; the
  // overview stays silent, so exactly one entry is expected.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"Failed to compute sync conflict diff",
                                                             one.data.conflicts[0].uuid}));
  ASSERT_EQ(all.data.sections[0].items.size(), 1u);
  // A comparison that failed must not be presented as two equal copies.
  EXPECT_FALSE(all.data.sections[0].items[0].identical);
}

}  // namespace
}  // namespace norvessa::routes::syncconflicts
