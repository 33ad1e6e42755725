// Push confirmation over (time, row id) cursors, the feeds' plans, the sync statements and
// the quarantine operations, on a database built from the real schema.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/convert.h"
#include "modules/sync/push_confirm.h"

namespace norvessa::sync {
namespace {

using database::testing::TestDatabase;
using wire::SyncRowFailure;

// Fixed-width UTC text, so comparing two of these as strings orders them as times. They lie one
// second apart.
constexpr const char* t1 = "2026-03-01T10:00:00.000Z";
constexpr const char* t2 = "2026-03-01T10:00:01.000Z";
constexpr const char* t3 = "2026-03-01T10:00:02.000Z";
// Passed to confirmPush as the station's clock: an hour after t1, so t1 to t3 are in its past and
// kAhead is an hour in its future.
constexpr const char* kNow = "2026-03-01T11:00:00.000Z";
constexpr const char* kAhead = "2026-03-01T12:00:00.000Z";  // stamped by a clock that runs fast

// Needs no database. The cursor ends at the last row that is settled together with every row
// before it, where settled means accepted, rejected or failed. One unsettled row stops the walk,
// even if later rows were settled.
TEST(ConfirmPush, MovesRowByRowOverSettledRows) {
  // Its row id 7 is above the ids 1 to 3 sent with later times, so a move to {t1, 1} lowers the id
  // while the time advances. The time has to be compared first.
  const PushCursor old{"2026-02-01T00:00:00.000Z", 7};
  struct Case {
    const char* name;
    std::vector<SentRow> sent;
    std::vector<std::string> accepted, rejected;
    std::vector<SyncRowFailure> failed;
    PushCursor want;
    // Only failures of rows the cursor passed belong here. With a accepted, b unsettled and c
    // failed, the walk ends at a, and c's failure is left out because c lies beyond the cursor and
    // will be sent again.
    std::vector<SyncRowFailure> want_quarantine;
  };
  const std::vector<Case> cases = {
      {"no sent rows: the old cursor", {}, {}, {}, {}, old, {}},
      {"a (t1) and b (t2) accepted: b", {{"a", t1, 1}, {"b", t2, 2}}, {"a", "b"}, {}, {},
       {t2, 2}, {}},
      // Where a group's rows are cut, the settled part of it is passed and the rest stays.
      {"a, b (t1), c (t2); a and c accepted: a, not the old cursor",
       {{"a", t1, 1}, {"b", t1, 2}, {"c", t2, 3}}, {"a", "c"}, {}, {}, {t1, 1}, {}},
      {"a (t1), b, c (t2); a and b accepted: b, not t1",
       {{"a", t1, 1}, {"b", t2, 2}, {"c", t2, 3}}, {"a", "b"}, {}, {}, {t2, 2}, {}},
      {"a (t1) failed, b (t2) accepted: b, a quarantined", {{"a", t1, 1}, {"b", t2, 2}}, {"b"},
       {}, {{"a", "too big"}}, {t2, 2}, {{"a", "too big"}}},
      {"a accepted, b unsettled, c failed: a, no failure returned",
       {{"a", t1, 1}, {"b", t2, 2}, {"c", t3, 3}}, {"a"}, {}, {{"c", "bad"}}, {t1, 1}, {}},
      {"an accepted id that was not sent changes nothing", {{"a", t1, 1}}, {"z"}, {}, {}, old,
       {}},
      {"a rejected row is settled", {{"a", t1, 1}, {"b", t2, 2}}, {"b"}, {"a"}, {}, {t2, 2}, {}},
      {"a failure named twice keeps the later reason", {{"a", t1, 1}}, {}, {},
       {{"a", "first"}, {"a", "second"}}, {t1, 1}, {{"a", "second"}}},
      {"a row stamped after the station's clock stops the walk",
       {{"a", t1, 1}, {"x", kAhead, 9}}, {"a", "x"}, {}, {}, {t1, 1}, {}},
      {"a row ahead first: the old cursor", {{"x", kAhead, 9}}, {"x"}, {}, {}, old, {}},
  };
  for (const auto& c : cases) {
    Confirmation got = confirmPush(c.sent, old, c.accepted, c.rejected, c.failed, kNow);
    EXPECT_EQ(got.cursor, c.want) << c.name;
    EXPECT_EQ(got.quarantine, c.want_quarantine) << c.name;
  }
}

// Each test gets its own database and a silenced log, so nothing one test writes reaches another.
class SyncTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old sink is saved before anything can fail, because TearDown runs even when SetUp stops
    // at the assertion below. That assertion also keeps the test body from running with a null
    // db_.
    prev_ = log::SetSink([](std::string_view) {});
    auto db = TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }
  void TearDown() override { log::SetSink(prev_); }
  models::Queries q() { return models::Queries(db_->pool()); }
  // A failed query comes back as text, so it shows up as a mismatch with its message in the
  // calling expectation and needs no separate check.
  std::string One(const std::string& sql) {
    auto v = models::QueryOne<std::string>(db_->pool(), sql);
    return v ? *v : "error: " + v.error().message;
  }

  log::Sink prev_;
  std::unique_ptr<TestDatabase> db_;
};

// One row of SQLite's EXPLAIN QUERY PLAN. Fields() must list the members in the order of kColumns;
// the test reads only Detail, the plan text.
struct PlanStep {
  std::int64_t Id = 0, Parent = 0, NotUsed = 0;
  std::string Detail;
  static constexpr std::array<std::string_view, 4> kColumns{"id", "parent", "notused", "detail"};
  auto Fields() { return models::Tie(Id, Parent, NotUsed, Detail); }
};

// A feed that scanned or sorted its whole table would still return the right rows, so only the
// query plan can show that the index is used.
TEST_F(SyncTablesTest, EveryFeedSeeksItsTimeAndIdIndex) {
  for (const auto& t : FeedTargets()) {
    // The values are bound as in a real read: cursor time, cursor row id, limit.
    auto steps = models::QueryMany<PlanStep>(db_->pool(),
                                         "EXPLAIN QUERY PLAN " + FeedStatement(t, "*"),
                                         std::string(kZeroCursor), std::int64_t{0}, std::int64_t{200});
    ASSERT_TRUE(steps) << t.table << ": " << steps.error().message;
    std::string details;
    for (const auto& s : *steps) details += s.Detail + " | ";
    // Ours, or one on the time column alone (SQLite keeps the row id in every index).
    EXPECT_NE(details.find(fmt::format("SEARCH {} USING INDEX idx_{}_", t.table, t.table)),
              std::string::npos)
        << details;
    // Accepts either a dedicated index whose name contains _sync_feed or one named after the table
    // and its time column, such as idx_uploads_updated_at.
    EXPECT_TRUE(details.find("_sync_feed") != std::string::npos ||
                details.find(fmt::format("idx_{}_{}", t.table, t.time_column)) != std::string::npos)
        << details;
    // SQLite reports a temporary B-tree when it has to sort. Without one, the rows leave the index
    // already in order and the limit can end the read early.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  }
}

TEST_F(SyncTablesTest, TheFeedReadsAfterTheCursorInTimeAndIdOrder) {
  // Row 4 shares t1 with rows 1 and 2 while row 3 has t2, so ordering by id alone would put u3
  // before u4 and fail the first case.
  ASSERT_TRUE(db_->Exec(fmt::format(
      "INSERT INTO uploads (id, uuid, filename, updated_at, created_at) VALUES "
      "(1, 'u1', 'a', '{0}', '{0}'), (2, 'u2', 'b', '{0}', '{0}'), (3, 'u3', 'c', '{1}', '{1}'),"
      "(4, 'u4', 'd', '{0}', '{0}')",
      t1, t2)));
  const FeedTarget& uploads = *FeedTargetOf("uploads");
  struct Case {
    PushCursor after;
    std::int64_t limit;
    std::vector<std::string> want;
  };
  // The last case cuts t1's group after u2, and the second case resumes from that cursor, {t1, 2}.
  // Together they return u1, u2, u4, u3 with nothing repeated or lost.
  const std::vector<Case> cases = {
      {{std::string(kZeroCursor), 0}, 200, {"u1", "u2", "u4", "u3"}},
      {{t1, 2}, 200, {"u4", "u3"}},  // the rest of a group after the row it was cut at
      {{t1, 4}, 200, {"u3"}},
      {{t2, 3}, 200, {}},
      {{std::string(kZeroCursor), 0}, 2, {"u1", "u2"}},
  };
  for (const auto& c : cases) {
    auto rows = models::QueryMany<std::string>(db_->pool(), FeedStatement(uploads, "uuid"),
                                               c.after.time, c.after.row, c.limit);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows, c.want) << c.after.time << " " << c.after.row;
  }
}

// Both cursors of a kind live side by side, so writing one must leave the other as it was. The
// writes alternate between push and pull to check both directions.
TEST_F(SyncTablesTest, CursorsStartAtZeroAndMoveOnTheirOwn) {
  auto q = this->q();
  // Nothing has been stored for patients yet; the read succeeds with the zero cursor and does not
  // report a missing row.
  auto push = PushCursorValue(q, "patients");
  ASSERT_TRUE(push);
  EXPECT_EQ(*push, (PushCursor{std::string(kZeroCursor), 0}));
  EXPECT_EQ(PullCursorValue(q, "patients").value_or(""), kZeroCursor);

  ASSERT_TRUE(setPushCursor(q, "patients", {t1, 5}));
  EXPECT_EQ(PullCursorValue(q, "patients").value_or(""), kZeroCursor);  // a new row: no pull
  ASSERT_TRUE(setPullCursor(q, "patients", t3));
  EXPECT_EQ(PushCursorValue(q, "patients").value_or(PushCursor{}), (PushCursor{t1, 5}));
  ASSERT_TRUE(setPushCursor(q, "patients", {t2, 9}));
  EXPECT_EQ(PullCursorValue(q, "patients").value_or(""), t3);
  EXPECT_EQ(PushCursorValue(q, "patients").value_or(PushCursor{}), (PushCursor{t2, 9}));

  // A cursor kept before its row id was: that time's rows are sent again, none skipped.
  ASSERT_TRUE(db_->Exec(fmt::format(
      "INSERT INTO sync_state (entity_type, last_pushed_at) VALUES ('uploads', '{}')", t1)));
  // A missing row id reads as 0, which is below the ids of t1's rows, so the feed starts again at
  // the first of them.
  EXPECT_EQ(PushCursorValue(q, "uploads").value_or(PushCursor{}), (PushCursor{t1, 0}));
}

TEST_F(SyncTablesTest, QuarantineKeepsItsFirstTimeAndClearsSettledRows) {
  auto q = this->q();
  ASSERT_TRUE(recordQuarantine(q, "uploads", {{"u1", "first"}}));
  // Backdated so that a kept created_at can be told from a rewritten one, and so that u1 sorts
  // after u2 in the list.
  ASSERT_TRUE(db_->Exec("UPDATE sync_quarantine SET created_at = '2000-01-01T00:00:00.000Z'"));
  // u1 is recorded a second time: its reason is replaced and its time kept, and no second entry
  // appears. u2 is new.
  ASSERT_TRUE(recordQuarantine(q, "uploads", {{"u1", "second"}, {"u2", "other"}}));
  auto listed = q.ListSyncQuarantine();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->back().EntityUuid, "u1");  // newest first
  EXPECT_EQ(listed->back().Reason, "second");
  EXPECT_EQ(listed->back().CreatedAt, "2000-01-01T00:00:00.000Z");

  ASSERT_TRUE(clearQuarantine(q, "patients", {"u1"}));  // another kind: nothing to clear
  ASSERT_TRUE(clearQuarantine(q, "uploads", {"u1", "absent"}));
  // u2 is the entry left. The fallback of -1 makes a failed count differ from 1.
  EXPECT_EQ(q.CountSyncQuarantineForEntity("uploads").value_or(-1), 1);
}

// A retry gives the row a new time, which puts it after the push cursor so that the feed reads it
// again, and removes the quarantine entry. A dismissal removes only the entry.
TEST_F(SyncTablesTest, RetryStampsTheRowAnewAndDismissLeavesIt) {
  // With a fixed clock the new stamp can be compared for equality, and it differs from the t1 the
  // rows start with.
  FakeClock clock(TimePoint{} + std::chrono::hours(24 * 365 * 57));
  const std::string now = helpers::FormatISOTimestamp(clock.Now());
  ASSERT_TRUE(db_->Exec(fmt::format(
      "INSERT INTO uploads (uuid, filename, updated_at) VALUES ('u1', 'a', '{0}');"
      "INSERT INTO sync_deletions (entity_type, entity_uuid, deleted_at, created_at) VALUES "
      "('patients', 'p1', '{0}', '{0}');",
      t1)));
  auto practitioner = db_->InsertPractitioner();
  ASSERT_TRUE(practitioner) << practitioner.error().message;
  ASSERT_TRUE(db_->Exec(fmt::format(
      "INSERT INTO drugs (uuid, catalog_id, brand) VALUES ('d1', 'DZ-1', 'Drug');"
      "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at) "
      "VALUES ('{}', 'd1', '{}')",
      *practitioner, t1)));
  models::Drug drug;
  // Deliberately not the local uuid d1. The link still has to find the favorite, so the drug is
  // matched through its catalog id.
  drug.Uuid = "another station's uuid";
  drug.CatalogID = "DZ-1";
  const std::string link = PractitionerDrugLinkID(*practitioner, drug);

  struct Case {
    const char* type;
    std::string id;
    std::string error;        // empty: retried
    std::string stamped_sql;  // the row's time column afterwards
  };
  // A known kind whose id matches no row, or cannot be split into its parts, gets the "no longer
  // exists" error. A type outside the known kinds is refused by name, whatever its text contains.
  const std::vector<Case> cases = {
      {"uploads", "u1", "", "SELECT updated_at FROM uploads WHERE uuid = 'u1'"},
      {"sync_deletions", "patients:p1", "",
       "SELECT created_at FROM sync_deletions WHERE entity_uuid = 'p1'"},
      {"practitioner_drug_favorites", link, "",
       "SELECT created_at FROM practitioner_drug_favorites"},
      {"uploads", "gone", "the row no longer exists locally", ""},
      {"sync_deletions", "no-colon", "the row no longer exists locally", ""},
      {"practitioner_drug_favorites", "not-a-link", "the row no longer exists locally", ""},
      {"stations", "s1", "retry is not supported for stations", ""},
      {"uploads; DROP TABLE uploads", "u1",
       "retry is not supported for uploads; DROP TABLE uploads", ""},
  };
  auto q = this->q();
  for (const auto& c : cases) {
    ASSERT_TRUE(q.UpsertSyncQuarantine({c.type, c.id, "refused"}));
    auto st = RetryQuarantined(q, clock, c.type, c.id);
    // Counted by type and id, because refused cases leave their entries behind for the cases after
    // them.
    const std::int64_t left =
        models::QueryOne<std::int64_t>(db_->pool(),
                                       "SELECT COUNT(*) FROM sync_quarantine WHERE entity_type = ? "
                                       "AND entity_uuid = ?",
                                       std::string(c.type), c.id)
            .value_or(-1);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.type << ": " << st.error().message;
      EXPECT_EQ(One(c.stamped_sql), now) << c.type;
      EXPECT_EQ(left, 0) << c.type;
    } else {
      ASSERT_FALSE(st) << c.type;
      EXPECT_EQ(st.error().message, c.error);
      EXPECT_EQ(left, 1) << c.type << ": the entry stays";
    }
  }

  // The successful retry above removed this entry, so it is recorded again. The row's time is then
  // set to t2, which would change if dismissing stamped the row.
  ASSERT_TRUE(q.UpsertSyncQuarantine({"uploads", "u1", "refused"}));
  ASSERT_TRUE(db_->Exec(fmt::format("UPDATE uploads SET updated_at = '{}'", t2)));
  ASSERT_TRUE(DismissQuarantined(q, "uploads", "u1"));
  EXPECT_EQ(One("SELECT COUNT(*) FROM sync_quarantine WHERE entity_type = 'uploads' AND entity_uuid = 'u1'"),
            "0");
  EXPECT_EQ(One("SELECT updated_at FROM uploads"), t2);
}

}  // namespace
}  // namespace norvessa::sync
