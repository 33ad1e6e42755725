// ConventionService over a real schema: the merge of a save, the list filter, and the
// covered-services replacement (all or nothing, deletion records, what the list shows).

#include "routes/conventions/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"

namespace norvessa::routes::conventions {
namespace {

using database::testing::TestDatabase;

// The shared ground of the tests below: a database of its own and one ConventionService over it
// for each test, since gtest builds a new fixture every time. Conventions are saved through the
// service, while covered services and the rows to inspect go through plain SQL or model queries,
// so a result is checked against what was stored and not only against the answer.
class ConventionServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that expect failures would otherwise log them. The previous sink is kept before the
    // first ASSERT, because TearDown runs even when SetUp stops early and must have a real one to
    // put back.
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto db = TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    service_ = std::make_unique<ConventionService>(db_->pool());
    auto actor = db_->InsertEmployee("admin", "admin");
    ASSERT_TRUE(actor) << actor.error().message;
    actor_ = *actor;
  }
  void TearDown() override {
    // The service keeps a reference to the pool inside db_, so it goes first. Both resets accept a
    // null pointer, which is what they find after a failed SetUp.
    service_.reset();
    db_.reset();
    log::SetSink(prev_sink_);
  }

  // Inserts the row directly and returns its uuid for linking. The uuid doubles as the slug (?1 is
  // bound twice), so two services with the same name still differ in both columns.
  std::string AddService(const std::string& name, const std::string& category,
                         int active = 1) {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO services (uuid, slug, name, category, is_active) "
                             "VALUES (?1, ?1, ?2, ?3, ?4)",
                             uuid, name, category, static_cast<std::int64_t>(active)));
    return uuid;
  }
  // Calls the service without the rule table, so values reach the merge exactly as written. A
  // failed save is reported but doesn't stop the test, which goes on with whatever data the
  // envelope holds.
  Convention Save(UpsertConventionRequest request, std::string_view actor = "") {
    auto got = service_->UpsertConvention(request, actor);
    EXPECT_TRUE(got.success) << got.error;
    return got.data;
  }
  // The uuids of the link rows, not of the services. A replacement gives each link a new uuid, so
  // two equal snapshots prove that the rows were left alone, even where the same services would be
  // linked again. Sorting makes the comparison independent of the query's order.
  std::vector<std::string> LinkUuids(const std::string& convention) {
    auto q = models::Queries(db_->pool());
    auto links = q.ListConventionServiceUuidsByConvention(convention);
    EXPECT_TRUE(links) << links.error().message;
    std::vector<std::string> out = links ? *links : std::vector<std::string>{};
    std::sort(out.begin(), out.end());
    return out;
  }
  // The link rows recorded as removed, read from the table that sync uses.
  std::vector<std::string> Recorded() {
    auto rows = models::QueryMany<std::string>(
        db_->pool(),
        "SELECT entity_uuid FROM sync_deletions WHERE entity_type = 'convention_services' "
        "ORDER BY entity_uuid");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<std::string>{};
  }
  std::int64_t Count(std::string_view sql) {
    // A failed query gives -1, which no COUNT can return, so a broken statement can't pass for an
    // expected zero.
    return models::QueryOne<std::int64_t>(db_->pool(), sql).value_or(-1);
  }

  log::Sink prev_sink_;
  // Declared before service_, so that even without TearDown the service would be destroyed before
  // the pool it refers to.
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<ConventionService> service_;
  std::string actor_;
};

TEST_F(ConventionServiceTest, ASaveMergesWithTheStoredRow) {
  Convention created = Save({.name = "Mutuelle A",
                             .payer_type = "mutuelle",
                             .payer_reference = "REF-1",
                             .coverage_mode = "fixed_amount",
                             .coverage_value = 1500,
                             .is_active = false,
                             .notes = "n"});
  // A create without a mode or flag is active and in percentage, with no value.
  Convention defaults = Save({.name = "Fund", .payer_type = "cnas"});
  EXPECT_TRUE(defaults.is_active);
  EXPECT_EQ(defaults.coverage_mode, "percentage");
  EXPECT_EQ(defaults.coverage_value, std::nullopt);
  EXPECT_EQ(defaults.payer_reference, std::nullopt);

  // Leaves out the reference, value, flag and notes, and sends an empty mode. The empty mode
  // counts as absent: "fixed_amount" stays, and the create default "percentage" isn't applied. The
  // flag likewise stays false although a create would set it to true.
  Convention kept = Save({.uuid = created.uuid, .name = "Mutuelle B", .payer_type = "mutuelle",
                          .coverage_mode = ""});
  EXPECT_EQ(kept.name, "Mutuelle B");
  EXPECT_EQ(kept.payer_reference, "REF-1");
  EXPECT_EQ(kept.coverage_mode, "fixed_amount");
  EXPECT_EQ(kept.coverage_value, 1500);
  EXPECT_FALSE(kept.is_active);
  EXPECT_EQ(kept.notes, "n");
  EXPECT_EQ(kept.created_at, created.created_at);

  // An empty reference is a value, unlike an empty mode: it replaces "REF-1" with an empty text
  // instead of keeping it.
  Convention cleared = Save({.uuid = created.uuid, .name = "Mutuelle B",
                             .payer_type = "mutuelle", .payer_reference = "", .is_active = true});
  EXPECT_EQ(cleared.payer_reference, "");
  EXPECT_TRUE(cleared.is_active);
}

TEST_F(ConventionServiceTest, ASaveOfADeletedOrUnknownUuidIsNotFound) {
  Convention c = Save({.name = "Fund", .payer_type = "cnas"});
  ASSERT_TRUE(service_->DeleteConvention(c.uuid).success);
  // One uuid belongs to a soft-deleted row and the other to none; the caller gets the same answer
  // for both.
  for (const std::string& uuid : {c.uuid, helpers::GenerateUUID()}) {
    auto got = service_->UpsertConvention({.uuid = uuid, .name = "X", .payer_type = "cnas"}, "");
    EXPECT_FALSE(got.success);
    EXPECT_EQ(got.message, "Not found");
    EXPECT_EQ(got.error, "not found");
  }
  // The one row is the soft-deleted convention, still in the table. A save with an unknown uuid
  // didn't turn into a create, which would make it 2.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM conventions"), 1);
}

TEST_F(ConventionServiceTest, AuditEntriesNeedAnActor) {
  Convention c = Save({.name = "Fund", .payer_type = "cnas"});
  // With the create above, this covers both kinds of save without an actor, and neither leaves an
  // entry.
  Save({.uuid = c.uuid, .name = "Fund", .payer_type = "cnas"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);
  Save({.uuid = c.uuid, .name = "Fund", .payer_type = "cnas"}, actor_);
  // Nothing changed: the entry is written without details.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update' AND "
                  "entity_type = 'convention' AND details IS NULL AND changes IS NULL"),
            1);
}

TEST_F(ConventionServiceTest, ListingFiltersOnlyWhenAsked) {
  Save({.name = "B inactive", .payer_type = "custom", .is_active = false});
  Save({.name = "A active", .payer_type = "custom"});
  Convention gone = Save({.name = "C deleted", .payer_type = "custom"});
  ASSERT_TRUE(service_->DeleteConvention(gone.uuid).success);

  // Asking for everything still hides the deleted convention: three were saved and two come back,
  // by name and not in the order of saving.
  auto all = service_->ListConventions(false);
  ASSERT_TRUE(all.success) << all.error;
  ASSERT_EQ(all.data.size(), 2u);
  EXPECT_EQ(all.data[0].name, "A active");
  EXPECT_EQ(all.data[1].name, "B inactive");
  auto active = service_->ListConventions(true);
  ASSERT_EQ(active.data.size(), 1u);
  EXPECT_EQ(active.data[0].name, "A active");
}

TEST_F(ConventionServiceTest, AFailedReplacementKeepsThePreviousLinks) {
  Convention c = Save({.name = "Mutuelle", .payer_type = "mutuelle"});
  const std::string a = AddService("Suture", "acte");
  ASSERT_TRUE(service_->SetConventionServices(c.uuid, {a}).success);
  // Taken after the first replacement, so it holds the uuid of the single link that the failed
  // call has to leave in place.
  const auto before = LinkUuids(c.uuid);

  // The first service exists and the second uuid has no row, so the foreign key rejects the list.
  // The valid link must be undone with it, and so must the removal of the old one.
  auto failed = service_->SetConventionServices(c.uuid, {AddService("X", "acte"),
                                                         helpers::GenerateUUID()});
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message, "Failed to save the covered services");
  EXPECT_NE(failed.error.find("FOREIGN KEY"), std::string::npos) << failed.error;
  EXPECT_EQ(LinkUuids(c.uuid), before);
  // The first replacement had nothing to remove, and the records of the failed one were rolled
  // back with its links.
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(ConventionServiceTest, TheConventionItselfIsNotLookedUp) {
  // An empty list succeeds for any uuid; with services the link needs a convention row,
  // and a soft-deleted one will do.
  EXPECT_TRUE(service_->SetConventionServices(helpers::GenerateUUID(), {}).success);
  const std::string a = AddService("Suture", "acte");
  EXPECT_FALSE(service_->SetConventionServices(helpers::GenerateUUID(), {a}).success);
  Convention c = Save({.name = "Gone", .payer_type = "custom"});
  // A soft delete leaves the row in the table, and the foreign key asks for no more than that.
  ASSERT_TRUE(service_->DeleteConvention(c.uuid).success);
  auto linked = service_->SetConventionServices(c.uuid, {a});
  ASSERT_TRUE(linked.success) << linked.error;
  EXPECT_EQ(linked.data.size(), 1u);
}

TEST_F(ConventionServiceTest, CoveredListKeepsInactiveAndDropsDeletedServices) {
  Convention c = Save({.name = "Mutuelle", .payer_type = "mutuelle"});
  const std::string inactive = AddService("Radio", "imagerie", 0);
  const std::string retired = AddService("Bilan", "analyse");
  const std::string visit = AddService("Consultation", "visite");
  const std::string act = AddService("Suture", "acte");
  ASSERT_TRUE(service_->SetConventionServices(c.uuid, {visit, inactive, retired, act}).success);
  // Marks the service as deleted by SQL, which leaves its link row in place; any non-null
  // deleted_at will do.
  ASSERT_TRUE(db_->Exec("UPDATE services SET deleted_at = updated_at WHERE name = 'Bilan'"));

  auto got = service_->ListServicesForConvention(c.uuid);
  ASSERT_TRUE(got.success) << got.error;
  std::vector<std::string> names;
  for (const auto& s : got.data) names.push_back(s.name);
  // The order follows the categories (acte, imagerie, visite), not the order of linking, which
  // began with the visit, nor the names, which would put Consultation first. Bilan is gone from
  // the list.
  EXPECT_EQ(names, (std::vector<std::string>{"Suture", "Radio", "Consultation"}));
  EXPECT_FALSE(got.data[1].is_active);
  // The coverage still counts the deleted service's link.
  auto covered = models::Queries(db_->pool()).ListConventionServiceUuids(c.uuid);
  ASSERT_TRUE(covered);
  EXPECT_EQ(covered->size(), 4u);

  // An unknown convention is an empty success, the same answer as for one without links.
  auto none = service_->ListServicesForConvention(helpers::GenerateUUID());
  ASSERT_TRUE(none.success);
  EXPECT_TRUE(none.data.empty());
}

TEST_F(ConventionServiceTest, AnUnreadableStoredServiceFailsTheList) {
  Convention c = Save({.name = "Mutuelle", .payer_type = "mutuelle"});
  const std::string a = AddService("Suture", "acte");
  ASSERT_TRUE(service_->SetConventionServices(c.uuid, {a}).success);
  // Without a WHERE this touches every service, here just the one. Its metadata no longer parses,
  // and the list fails as a whole instead of skipping the row.
  ASSERT_TRUE(db_->Exec("UPDATE services SET metadata = '{not json'"));
  auto got = service_->ListServicesForConvention(c.uuid);
  EXPECT_FALSE(got.success);
  EXPECT_EQ(got.message, "Failed to load the covered services");
}

}  // namespace
}  // namespace norvessa::routes::conventions
