// The link, drug, favourite and usage kinds' row application on a real database: what a
// received record writes, what it leaves, and the reasons a record is held with.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/convention_services.h"
#include "modules/sync/kinds/drugs.h"
#include "modules/sync/kinds/practitioner_drug_favorites.h"
#include "modules/sync/kinds/practitioner_drug_usage.h"
#include "modules/sync/kinds/role_nav_access.h"
#include "modules/sync/kinds/service_components.h"

namespace norvessa::sync {
namespace {

using database::testing::TestDatabase;

// Gives each test a fresh database with one practitioner, a catalogue drug, a manual drug, one
// convention linked to one service, and one usage count. The tests call the row application
// functions directly, so no round or service is involved.
class LinksKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Silences the log for the test and keeps the former sink, which TearDown puts back.
    prev_ = log::SetSink([](std::string_view) {});
    auto db = TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    // The usage row starts at count 3 with an update time of 1 February, the values the usage
    // cases compare against. link-here gets no created_at here, so a test that depends on which
    // link is later must set it first.
    ASSERT_TRUE(db_->Exec(
        "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H');"
        "INSERT INTO drugs (uuid, catalog_id, brand, is_manual, updated_at) VALUES "
        "('local-cat', 'DZ-1', 'Doliprane', 0, '2026-01-01T00:00:00.000Z'),"
        "('man', NULL, 'Sirop', 1, '2026-01-01T00:00:00.000Z');"
        "INSERT INTO conventions (uuid, name, payer_type, coverage_mode) VALUES "
        "('conv', 'CNAS', 'cnas', 'percentage');"
        "INSERT INTO services (uuid, slug, name, category) VALUES ('svc', 'visite', 'Visite', "
        "'exam');"
        "INSERT INTO convention_services (uuid, convention_uuid, service_uuid) VALUES "
        "('link-here', 'conv', 'svc');"
        "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, use_count, "
        "created_at, updated_at) VALUES ('dr', 'local-cat', 3, '2026-01-01T00:00:00.000Z', "
        "'2026-02-01T00:00:00.000Z')"));
  }
  void TearDown() override {
    // The database closes while the log is still silent; only then does the former sink return.
    db_.reset();
    log::SetSink(prev_);
  }
  // Reads one value as text. A failed query comes back as "error: ..." and a null as "NULL", so
  // either shows up as a plain mismatch in the caller's EXPECT_EQ.
  std::string Value(const std::string& sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }

  // The brand differs from both seeded ones, so a check on the brand tells whether the record was
  // written. No catalogue id is set.
  static wire::DrugRow Drug(std::string id, std::string updated_at) {
    wire::DrugRow r;
    r.id = std::move(id);
    r.brand = "Received";
    r.status = "active";
    r.search = "received";
    r.createdAt = "2026-01-01T00:00:00.000Z";
    r.updatedAt = std::move(updated_at);
    return r;
  }
  // The creation time, 5 January, differs from the seeded 1 January, so a written record can be
  // told by that column as well as by its count.
  static wire::PractitionerDrugUsageRow Usage(std::optional<std::string> catalog_id,
                                              std::int64_t count, std::string updated_at) {
    wire::PractitionerDrugUsageRow r;
    r.id = "link";
    r.practitionerId = "dr";
    r.drugCatalogId = std::move(catalog_id);
    r.useCount = count;
    r.createdAt = "2026-01-05T00:00:00.000Z";
    r.updatedAt = std::move(updated_at);
    return r;
  }

  log::Sink prev_;
  std::unique_ptr<TestDatabase> db_;
};

// The rows run in order on one database, so each check sees what earlier rows wrote: the usage
// count must still be 3 when the last row replaces it.
TEST_F(LinksKindsTest, WhatAReceivedRecordWritesAndWhatItLeaves) {
  struct Row {
    const char* name;
    std::function<Result<Applied>(models::Queries&)> apply;
    Applied want;
    std::string check_sql, check_want;
  };
  // SetUp inserts no grants, so the assistant's billing grant this one meets has to come with the
  // newly created database.
  wire::RoleNavAccessRow grant{"another-stations-uuid", "assistant", "billing",
                               "2026-01-01T00:00:00.000Z"};
  // 10:00 at +02:00 is 08:00 UTC. The record has another uuid but the same convention and service
  // as link-here.
  wire::ConventionServiceRow link{"link-there", "conv", "svc", "2026-01-01T10:00:00+02:00"};
  const Row rows[] = {
      {"a new drug is stored as a manual drug",
       [&](models::Queries& q) {
         return applySyncedDrugRow(q, Drug("new", "2026-03-01T00:00:00Z"), false);
       },
       Applied::kWritten,
       "SELECT brand || '/' || is_manual || '/' || IFNULL(catalog_id, '-') FROM drugs WHERE uuid = "
       "'new'",
       "Received/1/-"},
      {"a newer copy of a catalogue drug leaves it",
       [&](models::Queries& q) {
         // Passes adopt as true with a time a year ahead, to show that neither one opens a
         // catalogue drug to a received copy.
         return applySyncedDrugRow(q, Drug("local-cat", "2027-01-01T00:00:00.000Z"), true);
       },
       Applied::kNotWritten,
       "SELECT brand || '/' || catalog_id FROM drugs WHERE uuid = 'local-cat'", "Doliprane/DZ-1"},
      {"a newer copy of a manual drug replaces it",
       [&](models::Queries& q) {
         return applySyncedDrugRow(q, Drug("man", "2027-01-01T00:00:00.000Z"), false);
       },
       Applied::kWritten, "SELECT brand || '/' || is_manual FROM drugs WHERE uuid = 'man'",
       "Received/1"},
      {"a grant held under another uuid is the same grant",
       [&](models::Queries& q) { return applySyncedRoleNavAccessRow(q, grant, false); },
       Applied::kNotWritten,
       "SELECT COUNT(*) FROM role_nav_access WHERE uuid = 'another-stations-uuid'", "0"},
      {"a link held under another uuid is the same link",
       [&](models::Queries& q) { return applySyncedConventionServiceRow(q, link, false); },
       Applied::kNotWritten, "SELECT group_concat(uuid) FROM convention_services", "link-here"},
      {"a usage row of the same time keeps the local count",
       [&](models::Queries& q) {
         // The times are equal and adopt is false, so the received 9 is dropped and 3 stays.
         return applySyncedPractitionerDrugUsageRow(q, Usage("DZ-1", 9, "2026-02-01T00:00:00.000Z"),
                                                    false);
       },
       Applied::kNotWritten, "SELECT use_count FROM practitioner_drug_usage", "3"},
      {"a newer usage row replaces the count, not adds to it",
       [&](models::Queries& q) {
         // One day newer: 3 becomes 2, where adding would give 5, and created_at moves to the
         // received 5 January.
         return applySyncedPractitionerDrugUsageRow(q, Usage("DZ-1", 2, "2026-02-02T00:00:00.000Z"),
                                                    false);
       },
       Applied::kWritten, "SELECT use_count || ' ' || created_at FROM practitioner_drug_usage",
       "2 2026-01-05T00:00:00.000Z"},
  };
  models::Queries q(db_->pool());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto applied = row.apply(q);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(*applied, row.want);
    EXPECT_EQ(Value(row.check_sql), row.check_want);
  }
}

// One link per pair, the later made, on every station: a convention's services replaced on
// another station arrive as new links of the same pairs before the deletion records of the
// old ones; the new link takes the pair and the old one goes with its own deletion record,
// so the deletions that follow remove nothing more. An earlier-made link stays out and gets
// a deletion record too: the station that made it may never meet the later link (removed
// here before it was sent), and would keep it, with the service, while this station has none.
TEST_F(LinksKindsTest, OfTwoLinksOfAPairTheEarlierMadeGoesWithADeletionRecordWhicheverIsHeld) {
  // Gives both stored links the fixed time 10:00, so each case below is plainly earlier, later or
  // equal. The bundle service is there to hold svc as its component.
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO services (uuid, slug, name, category) VALUES ('bundle', 'bilan', 'Bilan', "
      "'exam');"
      "UPDATE convention_services SET created_at = '2026-05-01T10:00:00.000Z';"
      "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, created_at) "
      "VALUES ('part-here', 'bundle', 'svc', '2026-05-01T10:00:00.000Z')"));
  // links is the full content of both tables after the case, and deletions is every record made so
  // far. The cases build on one another and cannot be reordered.
  struct Case {
    const char* name;
    std::function<Result<Applied>(models::Queries&)> apply;
    Applied want;
    std::string links, deletions;
  };
  const Case cases[] = {
      {"a convention service made earlier stays out",
       [](models::Queries& q) {
         // 09:00 is before the stored 10:00: link-here stays, and the refused link-old gets the
         // deletion record although it was never stored here.
         return applySyncedConventionServiceRow(
             q, {"link-old", "conv", "svc", "2026-05-01T09:00:00.000Z"}, false);
       },
       Applied::kNotWritten, "link-here part-here", "convention_services:link-old"},
      {"a convention service made later takes the pair",
       [](models::Queries& q) {
         // 11:00 is after 10:00, so link-here is removed and recorded, and link-new is written in
         // its place.
         return applySyncedConventionServiceRow(
             q, {"link-new", "conv", "svc", "2026-05-01T11:00:00.000Z"}, false);
       },
       Applied::kWritten, "link-new part-here",
       "convention_services:link-old convention_services:link-here"},
      {"the same link again is no news",
       [](models::Queries& q) {
         // The stored uuid equals the received one, which MakeWayForPulledLink lets through
         // without a removal or a record, so the deletions stay at two.
         return applySyncedConventionServiceRow(
             q, {"link-new", "conv", "svc", "2026-05-01T11:00:00.000Z"}, false);
       },
       Applied::kNotWritten, "link-new part-here",
       "convention_services:link-old convention_services:link-here"},
      {"a component made at the same time under a smaller uuid stays out",
       [](models::Queries& q) {
         // With equal times the uuids decide as text: "part-here" sorts after "part-a", so the
         // stored component stays.
         return applySyncedServiceComponentRow(
             q, {"part-a", "bundle", "svc", "2026-05-01T10:00:00.000Z"}, false);
       },
       Applied::kNotWritten, "link-new part-here",
       "convention_services:link-old convention_services:link-here service_components:part-a"},
      {"a component made at the same time under a larger uuid takes the pair",
       [](models::Queries& q) {
         // "part-here" sorts before "part-z", so this time the received component wins the tie.
         return applySyncedServiceComponentRow(
             q, {"part-z", "bundle", "svc", "2026-05-01T10:00:00.000Z"}, false);
       },
       Applied::kWritten, "link-new part-z",
       "convention_services:link-old convention_services:link-here service_components:part-a "
       "service_components:part-here"},
  };
  models::Queries q(db_->pool());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto applied = c.apply(q);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(*applied, c.want);
    // An empty table would make its group_concat null and the whole text "NULL", so losing both
    // links of a pair also fails here.
    EXPECT_EQ(Value("SELECT (SELECT group_concat(uuid) FROM convention_services) || ' ' || "
                    "(SELECT group_concat(uuid) FROM service_components)"),
              c.links);
    // The inner query sorts by id, which lists the records in the order they were made; IFNULL
    // covers an empty table.
    EXPECT_EQ(Value("SELECT IFNULL(group_concat(entity_type || ':' || entity_uuid, ' '), '') FROM "
                    "(SELECT * FROM sync_deletions ORDER BY id)"),
              c.deletions);
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM convention_services"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM service_components"), "1");
}

// What holds a record: its reason as the hold shows it, never the no-rows error that would
// read as "the local copy is newer".
TEST_F(LinksKindsTest, ARecordThatCannotBeWrittenYetFailsWithItsReason) {
  // Both drug references are empty, so there is nothing to look up; the next record has a
  // reference, but to a catalogue id that SetUp never stores.
  wire::PractitionerDrugFavoriteRow no_ref{"fav-1", "dr", std::nullopt, std::nullopt,
                                           "2026-01-01T00:00:00.000Z"};
  wire::PractitionerDrugFavoriteRow unknown{"fav-2", "dr", "DZ-404", std::nullopt,
                                            "2026-01-01T00:00:00.000Z"};
  wire::RoleNavAccessRow nurse{"g-1", "nurse", "billing", "2026-01-01T00:00:00.000Z"};
  // svc-2 is not stored either, yet the expected error is about the time: the time is read before
  // a missing service can matter.
  wire::ConventionServiceRow late{"link-late", "conv", "svc-2", "yesterday"};
  struct Row {
    const char* name;
    std::function<Result<Applied>(models::Queries&)> apply;
    std::string error;
  };
  const Row rows[] = {
      {"a favourite without a drug reference",
       [&](models::Queries& q) { return applySyncedPractitionerDrugFavoriteRow(q, no_ref, false); },
       "practitioner drug favorite fav-1 has no resolvable drug reference"},
      {"a favourite of a drug this station lacks",
       [&](models::Queries& q) {
         return applySyncedPractitionerDrugFavoriteRow(q, unknown, false);
       },
       "resolving drug catalog id \"DZ-404\": sql: no rows in result set"},
      {"a usage row without a drug reference",
       [&](models::Queries& q) {
         // The id "link" set by Usage is what the message names.
         return applySyncedPractitionerDrugUsageRow(
             q, Usage(std::nullopt, 1, "2026-03-01T00:00:00Z"), false);
       },
       "practitioner drug usage link has no resolvable drug reference"},
      {"a grant of a role this station lacks",
       [&](models::Queries& q) { return applySyncedRoleNavAccessRow(q, nurse, false); },
       "resolving role \"nurse\": sql: no rows in result set"},
      {"a link with an unreadable time",
       [&](models::Queries& q) { return applySyncedConventionServiceRow(q, late, false); },
       "invalid timestamp \"yesterday\""},
  };
  models::Queries q(db_->pool());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto applied = row.apply(q);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, row.error);
    // Two of the expected messages end in the no-rows text, so comparing messages is not enough:
    // the wrapped error must also no longer count as a no-rows error.
    EXPECT_FALSE(IsNoRows(applied.error()));
  }
}

// The grant's wire record names its role; a link's time comes in as the stored form.
TEST_F(LinksKindsTest, AGrantTravelsByRoleNameAndALinksTimeIsStoredInTheStoredForm) {
  models::Queries q(db_->pool());
  // Starts at the earliest time with row 0 and a limit of 1, which yields the first grant that
  // came with the database.
  auto grants =
      models::ListRoleNavAccessChangedSince(db_->pool(), {"1970-01-01T00:00:00.000Z", 0, 1});
  ASSERT_TRUE(grants && grants->size() == 1);
  auto record = KindTraits<kinds::RoleNavAccess>::ToWire(q, grants->front());
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->id, *grants->front().Uuid);
  // The role's number is local to this database, so the name is looked up through that number and
  // compared with what the wire record carries.
  EXPECT_EQ(record->roleName,
            Value(fmt::format("SELECT name FROM roles WHERE id = {}", grants->front().RoleID)));

  wire::ConventionServiceRow link{"link-2", "conv", "svc", "2026-01-01T10:00:00.123456+02:00"};
  // link-here holds the same pair and would compete with link-2; with it gone, the record is
  // simply written.
  ASSERT_TRUE(db_->Exec("DELETE FROM convention_services"));
  auto applied = applySyncedConventionServiceRow(q, link, false);
  ASSERT_TRUE(applied) << applied.error().message;
  // The two-hour offset is taken off, 10:00 to 08:00, and .123456 is cut to milliseconds. Creation
  // times are compared as text, so they need this one form to sort correctly.
  EXPECT_EQ(Value("SELECT created_at FROM convention_services WHERE uuid = 'link-2'"),
            "2026-01-01T08:00:00.123Z");
}

}  // namespace
}  // namespace norvessa::sync
