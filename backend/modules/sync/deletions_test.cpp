/*
 * Tests deletion records from both ends: how a local removal is recorded, and how a pulled record
 * is stored and carried out. Each test runs on its own database, reads the records back through
 * Records and counts the remaining rows through Count. The largest test takes one row of each
 * deletable kind through removals after, at and before the time it was made. The others cover
 * unknown entity types, the match between handlers and wire kinds, and the reset of the pull
 * cursor.
 */
#include "modules/sync/deletions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "core/base/log.h"
#include "core/database/models/sync_kinds/sync_deletions.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/convert.h"
#include "modules/sync/push_confirm.h"
#include "modules/sync/wire/sync_deletions.h"

namespace norvessa::sync {
namespace {

// One stored deletion record, without its row id. The columns, the tied fields and the SELECT in
// Records have to keep the same order, since four texts swapped among themselves would still
// compile.
struct Row {
  std::string type, uuid, deleted_at, created_at;
  static constexpr std::array<std::string_view, 4> kColumns{"entity_type", "entity_uuid",
                                                            "deleted_at", "created_at"};
  auto Fields() { return models::Tie(type, uuid, deleted_at, created_at); }
  // Lets a test compare whole lists of records in one expectation, so an extra or missing record
  // fails as well as a wrong time.
  bool operator==(const Row&) const = default;
};

class DeletionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log output is discarded while the database is being created. The earlier sink is put back
    // before the assertion, because a failed ASSERT returns from SetUp at once and would otherwise
    // leave the silent sink in place for later tests.
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }
  // Ordered by row id, so the expected lists can be written in a fixed order. A failed query is
  // reported and gives an empty list.
  std::vector<Row> Records() {
    auto rows = models::QueryMany<Row>(
        db_->pool(),
        "SELECT entity_type, entity_uuid, deleted_at, created_at FROM sync_deletions ORDER BY id");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<Row>{});
  }
  std::int64_t Count(const std::string& sql) {
    auto n = models::QueryOne<std::int64_t>(db_->pool(), sql);
    EXPECT_TRUE(n) << n.error().message;
    // A failed query gives -1, which no COUNT can return, so it cannot pass for a real result.
    return n.value_or(-1);
  }

  std::unique_ptr<database::testing::TestDatabase> db_;
};

TEST_F(DeletionsTest, ASecondRemovalMovesTheRecordsTimesSoItTravelsAgain) {
  // The value is in milliseconds, so the clock starts at 2026-01-01T00:00:00.123Z; the odd 123
  // shows that the fraction is kept in the stored text.
  FakeClock clock(TimePoint{std::chrono::milliseconds(1767225600123)});  // 2026-01-01
  models::Queries q(db_->pool());

  ASSERT_TRUE(RecordDeletion(q, "role_nav_access", "u-1", clock));
  clock.Advance(std::chrono::hours(1));
  ASSERT_TRUE(RecordDeletion(q, "role_nav_access", "u-1", clock));  // the same record, moved
  ASSERT_TRUE(RecordDeletion(q, "uploads", "u-1", clock));          // another kind

  // Three calls leave two records. The first one carries 01:00:00.123 instead of 00:00:00.123, in
  // both its deletion and its feed time, and the same uuid under another type has a record of its
  // own.
  EXPECT_EQ(Records(),
            (std::vector<Row>{
                {"role_nav_access", "u-1", "2026-01-01T01:00:00.123Z", "2026-01-01T01:00:00.123Z"},
                {"uploads", "u-1", "2026-01-01T01:00:00.123Z", "2026-01-01T01:00:00.123Z"},
            }));
}

// A pulled record replaces the one kept here only when its removal is later; it keeps the
// cloud's times when it is new.
TEST_F(DeletionsTest, APulledRecordReplacesTheLocalOneOnlyWhenItsRemovalIsLater) {
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO sync_deletions (entity_type, entity_uuid, deleted_at, created_at) VALUES "
      "('uploads', 'u-1', '2026-01-01T10:00:00.000Z', '2026-01-01T10:00:00.000Z')"));
  struct Case {
    const char* name;
    const char* deleted_at;
    const char* created_at;
    bool written;
    Row after;
  };
  // The cases run in order against one record and are not reset in between: the first two must
  // leave it at 10:00 for the third to move it to 11:00. The first case has a feed time a day
  // later than the stored one and still loses, so the deletion time alone decides.
  const Case cases[] = {
      {"an earlier removal",
       "2026-01-01T09:00:00.000Z",
       "2026-01-02T00:00:00.000Z",
       false,
       {"uploads", "u-1", "2026-01-01T10:00:00.000Z", "2026-01-01T10:00:00.000Z"}},
      {"the same removal again",
       "2026-01-01T10:00:00.000Z",
       "2026-01-01T10:00:00.000Z",
       false,
       {"uploads", "u-1", "2026-01-01T10:00:00.000Z", "2026-01-01T10:00:00.000Z"}},
      {"a later removal",
       "2026-01-01T11:00:00.000Z",
       "2026-01-01T11:00:00.500Z",
       true,
       {"uploads", "u-1", "2026-01-01T11:00:00.000Z", "2026-01-01T11:00:00.500Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto applied = models::ApplySyncedSyncDeletion(db_->pool(),
                                                   {"uploads", "u-1", c.deleted_at, c.created_at});
    EXPECT_EQ(applied.has_value(), c.written);
    if (!applied) {
      // A record that is not written must come back as the no-rows answer; a real store error
      // would also have no value and must not pass for it.
      EXPECT_TRUE(IsNoRows(applied.error())) << applied.error().message;
    }
    EXPECT_EQ(Records(), std::vector<Row>{c.after});
  }
}

// One row of each kind a record may name, made at 10:00; a record removes a row with a
// random uuid whatever its time, and a row whose id is made from its content only when it
// was made at or before the removal.
TEST_F(DeletionsTest, EachKindIsRemovedByItsHandlerAndContentIdsOnlyUpToTheRemoval) {
  constexpr std::string_view kMade = "2026-01-01T10:00:00.000Z";
  // Foreign keys are switched off just around the payment revision, because the payment "pay-1" it
  // refers to is not inserted. The rows the other kinds depend on are put in first.
  ASSERT_TRUE(db_->Exec(fmt::format(R"sql(
INSERT INTO practitioners (uuid, full_name) VALUES ('dr-1', 'Dr One');
INSERT INTO drugs (uuid, catalog_id, brand) VALUES ('drug-1', 'CAT-1', 'Brand');
INSERT INTO services (uuid, slug, name, category) VALUES ('s-1', 's-1', 'One', 'lab'),
  ('s-2', 's-2', 'Two', 'lab');
INSERT INTO conventions (uuid, name, payer_type) VALUES ('c-1', 'Convention', 'insurer');
PRAGMA foreign_keys = OFF;
INSERT INTO payment_revisions (uuid, payment_uuid, reason, line_items_snapshot, subtotal_amount,
  surcharge_amount, total_amount, patient_share_amount, insurer_share_amount,
  mutuelle_share_amount, created_at) VALUES ('pr-1', 'pay-1', 'edit', '[]', 0, 0, 0, 0, 0, 0, '{0}');
PRAGMA foreign_keys = ON;
)sql",
                                    kMade)));
  // A catalogue drug is named by its catalogue id, alike on every station.
  const std::string link = PractitionerDrugLinkIDOfName("dr-1", "catalog:CAT-1");
  // `put` is the statement that makes the row, with {0} standing for the time, and `count` the
  // query that tells whether it is there. An empty `put` means the row was made once by the setup
  // above.
  struct Kind {
    std::string type, id, put, count;
  };
  // The usage row is created at 09:00 but updated at 10:00. A removal at 09:59:59.999 must leave
  // it, which holds only if the update time is the one compared.
  const std::vector<Kind> kinds = {
      {"uploads", "u-1",
       "INSERT INTO uploads (uuid, filename, created_at, updated_at) VALUES ('u-1', 'u-1.png', "
       "'{0}', '{0}')",
       "SELECT COUNT(*) FROM uploads"},
      {"payment_revisions", "pr-1", "", "SELECT COUNT(*) FROM payment_revisions"},
      {"service_components", "sc-1",
       "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, created_at) "
       "VALUES ('sc-1', 's-1', 's-2', '{0}')",
       "SELECT COUNT(*) FROM service_components"},
      {"convention_services", "cs-1",
       "INSERT INTO convention_services (uuid, convention_uuid, service_uuid, created_at) VALUES "
       "('cs-1', 'c-1', 's-1', '{0}')",
       "SELECT COUNT(*) FROM convention_services"},
      {"role_nav_access", "rg-1",
       "INSERT INTO role_nav_access (uuid, role_id, nav_key, created_at) SELECT 'rg-1', id, "
       "'extra-key', '{0}' FROM roles WHERE name = 'assistant'",
       "SELECT COUNT(*) FROM role_nav_access WHERE uuid = 'rg-1'"},
      {"practitioner_drug_favorites", link,
       "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at) VALUES "
       "('dr-1', 'drug-1', '{0}')",
       "SELECT COUNT(*) FROM practitioner_drug_favorites"},
      {"practitioner_drug_usage", link,
       "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, use_count, "
       "created_at, updated_at) VALUES ('dr-1', 'drug-1', 3, '2026-01-01T09:00:00.000Z', '{0}')",
       "SELECT COUNT(*) FROM practitioner_drug_usage"},
  };
  struct Removal {
    const char* name;
    const char* deleted_at;
    bool content_row_goes;
  };
  // The row's time is 10:00:00.000, so the three removals fall one second after it, exactly on it
  // and one millisecond before it. The earliest comes last, so a row it spares is still there when
  // the loop ends; the check after the loops relies on that for the favourite.
  const Removal removals[] = {
      {"a removal after the row was made", "2026-01-01T10:00:01.000Z", true},
      {"a removal at the instant it was made", "2026-01-01T10:00:00.000Z", true},
      {"a removal before the row was made", "2026-01-01T09:59:59.999Z", false},
  };
  models::Queries q(db_->pool());
  for (const auto& k : kinds) {
    // Which rule applies is read from the wire's description of the kind, so the test also ties
    // each handler's behaviour to that description.
    const bool random = wire::DeletableKindOf(k.type)->identity == wire::RowIdentity::kRandom;
    for (const auto& r : removals) {
      SCOPED_TRACE(k.type + ", " + r.name);
      // The row is made again only if an earlier removal took it. The statement is chosen at run
      // time, so fmt needs it marked as a runtime format string.
      if (!k.put.empty() && Count(k.count) == 0) {
        ASSERT_TRUE(db_->Exec(fmt::format(fmt::runtime(k.put), kMade)));
      }
      ASSERT_EQ(Count(k.count), 1);
      ASSERT_TRUE(applyEntityDeletion(q, k.type, k.id, r.deleted_at));
      const bool gone = random || r.content_row_goes;
      EXPECT_EQ(Count(k.count), gone ? 0 : 1);
      // A row already gone is no failure.
      ASSERT_TRUE(applyEntityDeletion(q, k.type, k.id, r.deleted_at));
      // The row cannot be put back, so another round would fail the count of 1 above.
      if (k.type == "payment_revisions") break;  // made once only
    }
  }
  // A link id that no pair gives removes nothing (the favourite the last removal kept).
  ASSERT_EQ(Count("SELECT COUNT(*) FROM practitioner_drug_favorites"), 1);
  // The removal time is later than the favourite's, so only the id that does not match can explain
  // why the row stays.
  ASSERT_TRUE(deletePractitionerDrugFavoriteByLinkID(
      q, PractitionerDrugLinkIDOfName("dr-1", "drug-9"), "2026-02-01T00:00:00.000Z"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM practitioner_drug_favorites"), 1);
}

TEST_F(DeletionsTest, AnEntityTypeWithoutAHandlerIsNamedAndRemovesNothing) {
  auto patient = db_->InsertPatient();
  ASSERT_TRUE(patient);
  models::Queries q(db_->pool());
  for (const std::string type : {"patients", ""}) {
    // The uuid is that of a real patient and the time lies far ahead, so nothing but the lack of a
    // handler keeps the row.
    auto st = applyEntityDeletion(q, type, *patient, "2030-01-01T00:00:00.000Z");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message,
              fmt::format("sync_deletions: no delete handler registered for entity type \"{}\": "
                          "no delete handler registered",
                          type));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM patients"), 1);
}

// The station's handlers are the kinds the wire says a record may name, no more, no fewer.
TEST_F(DeletionsTest, EveryDeletableKindHasAHandler) {
  models::Queries q(db_->pool());
  for (const auto& k : wire::kDeletableKinds) {
    // No row is called "none", so a handler that exists has nothing to remove and succeeds; a
    // missing handler is the failure this looks for.
    EXPECT_TRUE(applyEntityDeletion(q, k.entity_type, "none", "2026-01-01T00:00:00.000Z"))
        << k.entity_type;
  }
}

TEST_F(DeletionsTest, TheResetPutsTheDeletionsPullCursorBackToTheEpoch) {
  models::Queries q(db_->pool());
  // Both cursors of the kind are set away from the start, so the test can see that the reset moves
  // the pull cursor and leaves the push cursor at 09:00.
  ASSERT_TRUE(setPullCursor(q, "sync_deletions", "2026-01-01T10:00:00.000Z"));
  ASSERT_TRUE(setPushCursor(q, "sync_deletions", {"2026-01-01T09:00:00.000Z", 4}));
  ASSERT_TRUE(ResetDeletionsPullCursor(q));
  EXPECT_EQ(*PullCursorValue(q, "sync_deletions"), kZeroCursor);
  EXPECT_EQ(PushCursorValue(q, "sync_deletions")->time, "2026-01-01T09:00:00.000Z");
}

}  // namespace
}  // namespace norvessa::sync
