// ServiceService over the real schema: saves and their audit, the list and its bounds, the
// active flag, deletion, bundles, and the catalogue listing and import over a small
// injected catalogue.

#include "routes/services/services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/services/controllers.h"
#include "routes/services/testing_catalog.h"

namespace norvessa::routes::services {
namespace {

using database::testing::TestDatabase;

// Matches no row the tests insert, so it stands for an unknown service in saves and for an unknown
// bundle or component in the bundle tests.
constexpr const char* kNoSuchUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Gives each test a fresh database, a service over it and the small injected catalogue. Members
// are destroyed in reverse order of declaration, so service_ goes before the db_ whose pool it was
// built on; keep db_ declared first.
class ServiceServiceTest : public ::testing::Test {
 protected:
  // Silences the log before anything that can fail. If creating the database fails, the ASSERT
  // leaves SetUp and GoogleTest skips the test body but still runs TearDown, which by then has a
  // valid sink to restore.
  void SetUp() override {
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    service_ = std::make_unique<ServiceService>(db_->pool(), small_.catalog);
    actor_ = *db_->InsertEmployee("doc", "doctor");
  }
  void TearDown() override { log::SetSink(prev_sink_); }

  // Saves as actor_ and returns the stored record. A refusal is reported with EXPECT because
  // ASSERT cannot be used in a function that returns a value, so the caller carries on with
  // whatever data the envelope holds.
  Service Save(UpsertServiceRequest request) {
    auto env = service_->UpsertService(request, actor_);
    EXPECT_TRUE(env.success) << env.message << ": " << env.error;
    return env.data;
  }
  // Creates a manual service, since no uuid is sent. The flag is set explicitly because a request
  // without it saves the service switched off.
  Service Make(const std::string& name, const std::string& category = "acte",
               std::optional<double> price = 1000) {
    return Save({.name = name, .category = category, .price = price, .is_active = true});
  }
  // Runs a query for a single number. A failed query gives -1, which no COUNT can return, so an
  // expected count of 0 cannot pass on an SQL error.
  std::int64_t Count(std::string_view sql) {
    return models::QueryOne<std::int64_t>(db_->pool(), sql).value_or(-1);
  }
  // Keeps the order of the list, so comparing the result checks the sorting as well as the
  // contents.
  std::vector<std::string> Names(const std::vector<Service>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.name);
    return out;
  }
  std::vector<std::string> Slugs(const std::vector<ServiceCatalogEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.slug);
    return out;
  }

  log::Sink prev_sink_;
  testing::SmallCatalog small_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<ServiceService> service_;
  std::string actor_;
};

// ---- saves ----

TEST_F(ServiceServiceTest, CreationTakesItsUuidAsSlugAndIsAudited) {
  // The spaces round the name are there to be trimmed; the category is sent in its exact stored
  // form, because the service itself does not normalise it.
  Service s = Save({.name = "  Pansement  ", .category = "acte", .price = -10,
                    .specialty_ids = {"med_generaliste"}, .is_active = true});
  EXPECT_EQ(s.slug, s.uuid);
  EXPECT_EQ(s.name, "Pansement");
  EXPECT_TRUE(s.is_manual);
  EXPECT_TRUE(s.is_active);
  EXPECT_EQ(s.price, -10);  // stored as sent, below zero included
  EXPECT_EQ(s.specialty_ids, std::vector<std::string>{"med_generaliste"});
  // One save must leave exactly one creation entry in the audit.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create' AND "
                  "entity_type = 'service'"),
            1);
}

// An update treats its two omitted fields differently: a missing price is an empty optional and
// keeps the stored 500, while a missing flag is a plain false and overwrites the stored true.
TEST_F(ServiceServiceTest, UpdateKeepsSlugAndPriceAndSwitchesOffWithoutTheFlag) {
  Service s = Make("Vaccination", "acte", 500);
  Service updated = Save({.uuid = s.uuid, .name = "Vaccination", .category = "acte"});
  EXPECT_EQ(updated.slug, s.slug);
  EXPECT_EQ(updated.price, 500);     // no price sent: the stored one stays
  EXPECT_FALSE(updated.is_active);   // no flag sent: off
  EXPECT_FALSE(updated.specialty_ids.has_value());
  // Read before the next save, while there is a single update entry; after it the query would
  // match two rows. The inner optional lets a NULL in the column be told from a failed query.
  auto details = models::QueryOne<std::optional<std::string>>(
      db_->pool(), "SELECT details FROM audit_logs WHERE operation_type = 'update'");
  ASSERT_TRUE(details) << details.error().message;
  // Just the flag is listed: name and category were sent unchanged, and the price that was kept
  // does not count as a change.
  EXPECT_EQ(*details, "isActive: yes \u2192 no");

  // A price of 0 is a value, not an omission, so it replaces the stored 500.
  Service zero = Save({.uuid = s.uuid, .name = "Vaccination", .category = "acte", .price = 0});
  EXPECT_EQ(zero.price, 0);
}

TEST_F(ServiceServiceTest, AnUnchangedUpdateStillWritesItsEntryWithoutDetails) {
  Service s = Make("Suture");
  // Repeats all that Make stored, the price of 1000 and the flag included. Leaving out the flag
  // would switch the service off and so produce a change to record.
  Save({.uuid = s.uuid, .name = "Suture", .category = "acte", .price = 1000, .is_active = true});
  auto rows = models::QueryOne<std::int64_t>(
      db_->pool(),
      "SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update' AND details IS NULL "
      "AND changes IS NULL AND entity_uuid = ?",
      s.uuid);
  EXPECT_EQ(rows.value_or(-1), 1);
}

// Checks both texts of each refusal, then that none of them wrote a row. A deleted service is
// refused in the same words as one that never existed.
TEST_F(ServiceServiceTest, SaveRefusals) {
  Service gone = Make("Retired");
  ASSERT_TRUE(service_->DeleteService(gone.uuid).success);
  struct Case {
    const char* label;
    UpsertServiceRequest request;
    std::string message, error;
  };
  // The category must match exactly here, so "Acte" is refused; trimming and lower-casing belong
  // to the controller. A name made of a space and a tab counts as empty.
  const std::vector<Case> cases = {
      {"blank name", {.name = " \t", .category = "acte"}, "A service name is required",
       "empty name"},
      {"capitalised category", {.name = "X", .category = "Acte"}, "A valid category is required",
       "invalid category"},
      {"unknown uuid", {.uuid = kNoSuchUuid, .name = "X", .category = "acte"}, "Not found",
       "not found"},
      {"deleted service", {.uuid = gone.uuid, .name = "X", .category = "acte"}, "Not found",
       "not found"},
  };
  for (const auto& c : cases) {
    auto env = service_->UpsertService(c.request, actor_);
    EXPECT_FALSE(env.success) << c.label;
    EXPECT_EQ(env.message, c.message) << c.label;
    EXPECT_EQ(env.error, c.error) << c.label;
  }
  // The one row left is the deleted "Retired": deletion keeps the row, and saving under an unknown
  // uuid does not create one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM services"), 1);
}

// Panel and specimen are compared exactly, case included, when the category is "analyse"; with
// "imagerie" the same members are stored unread. A missing panel passes, but one sent as an empty
// string is refused.
TEST_F(ServiceServiceTest, MetadataIsTestedOnlyOnAnalyses) {
  struct Case {
    const char* label;
    std::string category;
    ServiceMetadata metadata;
    std::string error;  // empty: saved
  };
  // The unknown specimen is paired with the listed panel "divers", so that its refusal can come
  // from the specimen alone.
  const std::vector<Case> cases = {
      {"listed panel", "analyse", {.lab_panel = "hematologie", .specimen = "blood"}, ""},
      {"panel differing by case", "analyse", {.lab_panel = "Hematologie"},
       "unrecognized lab panel"},
      {"empty panel", "analyse", {.lab_panel = ""}, "unrecognized lab panel"},
      {"specimen without panel", "analyse", {.specimen = "blood"}, ""},
      {"unknown specimen", "analyse", {.lab_panel = "divers", .specimen = "Blood"},
       "unrecognized specimen"},
      {"imaging is not tested", "imagerie", {.lab_panel = "anything", .specimen = "x"}, ""},
  };
  for (const auto& c : cases) {
    auto env = service_->UpsertService(
        {.name = c.label, .category = c.category, .is_active = true, .metadata = c.metadata},
        actor_);
    // Metadata is read back from the saved record, and the ASSERT guards the dereference after it.
    // A refusal carries the same text in message and error, unlike the name and category refusals.
    if (c.error.empty()) {
      EXPECT_TRUE(env.success) << c.label << ": " << env.error;
      ASSERT_TRUE(env.data.metadata) << c.label;
      EXPECT_EQ(env.data.metadata->lab_panel, c.metadata.lab_panel) << c.label;
    } else {
      EXPECT_FALSE(env.success) << c.label;
      EXPECT_EQ(env.message, c.error) << c.label;
      EXPECT_EQ(env.error, c.error) << c.label;
    }
  }
}

TEST_F(ServiceServiceTest, StoredMetadataKeepsOnlyItsOwnMembers) {
  Service s = Make("Bilan");
  // Written straight to the table because the request record has no member that could carry
  // "extra".
  ASSERT_TRUE(db_->Exec("UPDATE services SET metadata = '{\"unit\":\"g/L\",\"extra\":1,"
                        "\"referenceRange\":{\"general\":\"1-2\"}}' WHERE uuid = '" +
                        s.uuid + "'"));
  auto read = service_->GetServiceByUUID(s.uuid);
  ASSERT_TRUE(read.success) << read.error;
  // "extra" is gone and the two known members remain. Unset members are left out of the JSON, so
  // the comparison also shows that decoding invents none.
  EXPECT_EQ(jsonrec::ToJson(*read.data.metadata),
            (Json{{"unit", "g/L"}, {"referenceRange", {{"general", "1-2"}}}}));

  // A stored text that does not decode is a failure of the read, not an empty record.
  ASSERT_TRUE(db_->Exec("UPDATE services SET metadata = '[1]' WHERE uuid = '" + s.uuid + "'"));
  read = service_->GetServiceByUUID(s.uuid);
  EXPECT_FALSE(read.success);
  EXPECT_EQ(read.message, "Failed to retrieve the service");
}

// The controller trims and lower-cases the category before checking it, and passes that form on: "
// Visite " is stored as "visite". Without that the service would refuse it, as it does "Acte".
TEST_F(ServiceServiceTest, ControllerStoresTheCategoryInTheFormItsRuleChecked) {
  ServiceController controller(*service_);
  auto env = controller.UpsertService({.name = "Visite", .category = " Visite "}, actor_);
  ASSERT_TRUE(env.success) << env.error;
  EXPECT_EQ(env.data.category, "visite");
  // Still unlisted after normalising. The error is the controller's own wording rather than the
  // service's "invalid category", so the request was stopped before the service checked it.
  auto refused = controller.UpsertService({.name = "X", .category = "Visites"}, actor_);
  EXPECT_EQ(refused.error, "The category must be visite, analyse, acte, imagerie or autre");
}

// ---- list ----

TEST_F(ServiceServiceTest, ListOrdersFiltersAndBoundsItsPages) {
  Make("Zeta", "autre");
  Make("Radio", "imagerie");
  Make("Bilan", "analyse");
  Make("Suture", "acte");
  Make("Consultation", "visite");
  // Inserted by hand to get a row that is not manual, since services made through a save are. It
  // is the sixth row, and the one the manual_only count of 5 leaves out.
  ASSERT_TRUE(db_->Exec("INSERT INTO services (uuid, slug, name, category) VALUES "
                        "('u-imported', 's-imported', 'Imported', 'acte')"));
  auto all = service_->ListServices({});
  ASSERT_TRUE(all.success) << all.error;
  // Sorted by category in the order visite, analyse, acte, imagerie, autre, then by name, which
  // puts "Imported" ahead of "Suture" within acte.
  EXPECT_EQ(Names(all.data.services),
            (std::vector<std::string>{"Consultation", "Bilan", "Imported", "Suture", "Radio",
                                      "Zeta"}));
  // Page and page size were sent as 0, which stands for the first page and a size of 50.
  EXPECT_EQ(all.data.pagination.per_page, 50);
  EXPECT_EQ(all.data.pagination.page, 1);

  // A size above the limit is cut to 200 rather than refused.
  EXPECT_EQ(service_->ListServices({.per_page = 500}).data.pagination.per_page, 200);
  EXPECT_EQ(service_->ListServices({.manual_only = true}).data.pagination.total, 5);
  // The search text is trimmed and matched inside the name without regard to case: " sut " finds
  // "Suture".
  EXPECT_EQ(Names(service_->ListServices({.search = " sut "}).data.services),
            std::vector<std::string>{"Suture"});
  EXPECT_EQ(Names(service_->ListServices({.category = "acte"}).data.services),
            (std::vector<std::string>{"Imported", "Suture"}));

  // Six rows at four a page leave two for page 2, and nothing after it.
  auto second = service_->ListServices({.page = 2, .per_page = 4});
  EXPECT_EQ(Names(second.data.services), (std::vector<std::string>{"Radio", "Zeta"}));
  EXPECT_FALSE(second.data.pagination.has_more);

  // A page too far out to count to is empty rather than wrapping round to the first.
  auto far = service_->ListServices({.page = std::int64_t{1} << 62, .per_page = 200});
  ASSERT_TRUE(far.success) << far.error;
  EXPECT_TRUE(far.data.services.empty());
  EXPECT_EQ(far.data.pagination.total, 6);
}

// ---- active flag and deletion ----

TEST_F(ServiceServiceTest, ActiveFlagAndSoftDelete) {
  Service s = Make("Injection");
  // Setting the flag touches nothing else of the record checked here: the service stays manual.
  auto off = service_->SetServiceActive({s.uuid, false});
  ASSERT_TRUE(off.success) << off.error;
  EXPECT_FALSE(off.data.is_active);
  EXPECT_TRUE(off.data.is_manual);

  auto deleted = service_->DeleteService(s.uuid);
  ASSERT_TRUE(deleted.success);
  EXPECT_EQ(deleted.message, "Service deleted successfully");
  EXPECT_EQ(deleted.data.uuid, s.uuid);
  // Once deleted, the service answers reading, a second deletion and reactivation alike, so
  // deleting twice is reported as not found and the flag cannot bring it back.
  for (const auto& env : {service_->GetServiceByUUID(s.uuid), service_->DeleteService(s.uuid),
                          service_->SetServiceActive({s.uuid, true})}) {
    EXPECT_EQ(env.message, "Not found");
    EXPECT_EQ(env.error, "not found");
  }
  // Deletion takes no actor and writes no audit entry, unlike creation and update.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'delete'"), 0);
}

// ---- bundles ----

TEST_F(ServiceServiceTest, BundleReplacementRecordsEveryOldLink) {
  Service bundle = Make("Bilan prénatal", "analyse");
  Service a = Make("Glycémie", "analyse");
  Service b = Make("Echographie", "acte");

  // The repeated component is stored once, so three uuids give two links. The answer is sorted by
  // name: by category, as in the service list, the analysis "Glycémie" would come before the acte
  // "Echographie".
  auto first = service_->SetServiceComponents(bundle.uuid, {a.uuid, a.uuid, b.uuid});
  ASSERT_TRUE(first.success) << first.error;
  EXPECT_EQ(first.message, "Bundle retrieved successfully");
  EXPECT_EQ(Names(first.data), (std::vector<std::string>{"Echographie", "Glycémie"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM service_components"), 2);

  // The list sent replaces the old one entirely, so an empty list is the way to clear a bundle.
  auto emptied = service_->SetServiceComponents(bundle.uuid, {});
  ASSERT_TRUE(emptied.success) << emptied.error;
  EXPECT_TRUE(emptied.data.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM service_components"), 0);
  // Each of the two removed links leaves its own deletion record for synchronisation, rather than
  // one for the bundle.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions WHERE entity_type = 'service_components'"),
            2);
}

// Replacement is all or nothing. With one unknown uuid in the list, the old link must survive and
// no deletion record may remain, or synchronisation would be told of a removal that did not
// happen.
TEST_F(ServiceServiceTest, ABadComponentKeepsTheOldLinks) {
  Service bundle = Make("Bilan");
  Service a = Make("A");
  ASSERT_TRUE(service_->SetServiceComponents(bundle.uuid, {a.uuid}).success);
  auto bad = service_->SetServiceComponents(bundle.uuid, {kNoSuchUuid});
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(bad.message, "Failed to save the bundle");
  EXPECT_EQ(Names(service_->ListServiceComponents(bundle.uuid).data),
            std::vector<std::string>{"A"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions"), 0);
}

TEST_F(ServiceServiceTest, DeletedComponentsAreHiddenAndABundleMayHoldItself) {
  Service bundle = Make("Bilan", "analyse");
  Service a = Make("A", "acte");
  // The bundle is listed among its own components, which is accepted and read back like any other
  // link.
  ASSERT_TRUE(service_->SetServiceComponents(bundle.uuid, {a.uuid, bundle.uuid}).success);
  EXPECT_EQ(Names(service_->ListServiceComponents(bundle.uuid).data),
            (std::vector<std::string>{"A", "Bilan"}));
  ASSERT_TRUE(service_->DeleteService(a.uuid).success);
  EXPECT_EQ(Names(service_->ListServiceComponents(bundle.uuid).data),
            std::vector<std::string>{"Bilan"});
  // Deleting a component leaves its link in place; the listing filters it out when it reads. Hence
  // two stored links but one visible component.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM service_components"), 2);
  // An unknown bundle reads as an empty one, not as "Not found".
  auto none = service_->ListServiceComponents(kNoSuchUuid);
  EXPECT_TRUE(none.success);
  EXPECT_TRUE(none.data.empty());
}

// ---- the catalogue ----

TEST_F(ServiceServiceTest, CatalogueOrderTypesAndSearch) {
  auto all = service_->ListCatalog({});
  ASSERT_TRUE(all.success) << all.error;
  EXPECT_EQ(all.message, "Catalogue retrieved successfully");
  EXPECT_EQ(all.data.total, static_cast<std::int64_t>(testing::kSmallTotal));
  // The catalogue keeps its source order, unsorted: four starter rows, two laboratory tests, then
  // four services entries, whose uuids serve as slugs.
  EXPECT_EQ(Slugs(all.data.entries),
            (std::vector<std::string>{"consultation-generale", "ecg", "depistage-neonatal",
                                      "certificat-sport", "glycemie-a-jeun", "crp",
                                      testing::kVisitUuid, testing::kParameterUuid,
                                      testing::kOtherUuid, testing::kXrayUuid}));
  EXPECT_FALSE(all.data.has_more);

  struct Case {
    std::string type, search;
    std::vector<std::string> slugs;
  };
  // The filter compares types, not categories, so "acte" and "visite" match nothing. Starter and
  // laboratory rows have a type too: "ecg" falls under "autre_acte_soin", and both tests under
  // "parametre_biologique". Type and search are trimmed, search ignores case for accented letters
  // as well, and when both are given an entry must satisfy both.
  const std::vector<Case> cases = {
      {"acte", "", {}},
      {"visite", "", {}},
      {"parametre_biologique",
       "",
       {"depistage-neonatal", "glycemie-a-jeun", "crp", testing::kParameterUuid}},
      {"autre", "", {"certificat-sport", testing::kOtherUuid}},
      {" autre_acte_soin ", "", {"ecg"}},
      {"", "électro", {"ecg"}},
      {"", "  ÉLECTRO ", {"ecg"}},
      {"consultation_medicale", "consultation", {"consultation-generale", testing::kVisitUuid}},
      {"", "nothing like it", {}},
  };
  for (const auto& c : cases) {
    auto env = service_->ListCatalog({.type = c.type, .search = c.search});
    EXPECT_EQ(Slugs(env.data.entries), c.slugs) << c.type << "/" << c.search;
    // The total counts the entries that match the filter, not the whole catalogue.
    EXPECT_EQ(env.data.total, static_cast<std::int64_t>(c.slugs.size()));
  }
  // Ten listings ran by now. The 2 is one read of the laboratory tests and one of the services
  // entries; the starter list is not counted.
  EXPECT_EQ(small_.loads->load(), 2);  // decoded once, however often it is listed
}

TEST_F(ServiceServiceTest, CataloguePages) {
  // Page 2 of four covers positions 4 to 7 of ten, counting from 0, so two entries are still to
  // come.
  auto second = service_->ListCatalog({.page = 2, .per_page = 4});
  EXPECT_EQ(Slugs(second.data.entries),
            (std::vector<std::string>{"glycemie-a-jeun", "crp", testing::kVisitUuid,
                                      testing::kParameterUuid}));
  EXPECT_TRUE(second.data.has_more);
  // Page 4 would start at position 12, past the ten entries. For 2^62 the start, (2^62 - 1) * 4,
  // overflows 64 bits and must give an empty page too, with the total unchanged.
  for (std::int64_t page : {std::int64_t{4}, std::int64_t{1} << 62}) {
    auto past = service_->ListCatalog({.page = page, .per_page = 4});
    EXPECT_TRUE(past.data.entries.empty());
    EXPECT_FALSE(past.data.has_more);
    EXPECT_EQ(past.data.total, static_cast<std::int64_t>(testing::kSmallTotal));
  }
  // Zeros mean defaults, not an empty page: all ten entries come back on the first.
  EXPECT_EQ(service_->ListCatalog({.page = 0, .per_page = 0}).data.entries.size(),
            testing::kSmallTotal);
}

TEST_F(ServiceServiceTest, CatalogueEntriesCarryTheirSourcesData) {
  auto all = service_->ListCatalog({});
  ASSERT_EQ(all.data.entries.size(), testing::kSmallTotal);
  // The starter row's single price of 1500 fills all three price members and is marked as an
  // estimate. Its specialty label "Médecine générale" is turned into the identifier
  // "med_generaliste".
  Json starter = jsonrec::ToJson(all.data.entries[0]);
  EXPECT_EQ(starter, (Json{{"slug", "consultation-generale"},
                           {"name", "Consultation générale"},
                           {"category", "visite"},
                           {"specialtyIds", {"med_generaliste"}},
                           {"priceMin", 1500.0},
                           {"priceMedian", 1500.0},
                           {"priceMax", 1500.0},
                           {"metadata", {{"priceIsEstimate", true}}}}));
  EXPECT_FALSE(jsonrec::ToJson(all.data.entries[3]).contains("specialtyIds"));  // label unlisted
  // The test's own category becomes the panel, while the entry's category is "analyse", as it is
  // for laboratory tests in general here.
  Json lab = jsonrec::ToJson(all.data.entries[4]);
  EXPECT_EQ(lab["category"], "analyse");
  EXPECT_EQ(lab["metadata"], (Json{{"labPanel", "bilan_glucidique"},
                                   {"specimen", "blood"},
                                   {"shortName", "GAJ"},
                                   {"unit", "g/L"},
                                   {"referenceRange", {{"general", "0,70 - 1,10"},
                                                       {"male", "0,75 - 1,10"}}},
                                   {"notes", "Fasting of at least 8 hours."},
                                   {"resultType", "quantitative"},
                                   {"priceIsEstimate", true}}));
  EXPECT_FALSE(jsonrec::ToJson(all.data.entries[5]).contains("priceMedian"));  // no price
  // A services entry also carries its type and LOINC code in the metadata. Its price is not marked
  // as an estimate, so that member is absent rather than false.
  Json extended = jsonrec::ToJson(all.data.entries[7]);
  EXPECT_EQ(extended["metadata"], (Json{{"unit", "ng/mL"},
                                        {"referenceRange", {{"general", "30 - 400"}}},
                                        {"resultType", "quantitative"},
                                        {"type", "parametre_biologique"},
                                        {"loincCode", "2276-4"},
                                        {"referenceRangeIsEstimate", true}}));
}

TEST_F(ServiceServiceTest, AFailingLoaderFailsAndIsTriedAgain) {
  // Shared with the loader below, which lives on inside the catalogue, so the test can switch the
  // failure off later.
  auto fails = std::make_shared<bool>(true);
  auto catalog = std::make_shared<ServiceCatalog>(CatalogSource{
      .starter = [] { return std::span<const seed::ServiceSeed>(testing::kStarter); },
      .lab_tests = [] { return Result<std::vector<seed::LabTestExtendedEntry>>(testing::LabTests()); },
      .services = [fails]() -> Result<std::vector<seed::ServicesExtendedEntry>> {
        if (*fails) return Fail(MakeError("the embedded extended services catalogue is empty"));
        return testing::ServicesEntries();
      },
  });
  ServiceService service(db_->pool(), catalog);
  auto list = service.ListCatalog({});
  EXPECT_FALSE(list.success);
  EXPECT_EQ(list.message, "Failed to load the extended catalogue");
  EXPECT_EQ(list.error, "the embedded extended services catalogue is empty");
  // The import needs the same catalogue and fails with the same message before it writes a row.
  auto import = service.ImportServices({{{"ecg"}}});
  EXPECT_EQ(import.message, "Failed to load the extended catalogue");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM services"), 0);
  *fails = false;
  // The same service object succeeds once the loader does: a success is kept, a failure is not.
  EXPECT_TRUE(service.ListCatalog({}).success);
}

// ---- the import ----

TEST_F(ServiceServiceTest, ImportWritesOneRowPerNewSlug) {
  // Six selections give four rows. The second "ecg" is ignored, so its price of 5 is lost to the
  // first, and the unknown slug is skipped without an error. The rows come back in the order of
  // selection.
  auto env = service_->ImportServices({{{"ecg"},
                                        {"ecg", 5.0},
                                        {"glycemie-a-jeun", 0.0},
                                        {"crp"},
                                        {testing::kParameterUuid},
                                        {"no-such-entry"}}});
  ASSERT_TRUE(env.success) << env.error;
  EXPECT_EQ(env.message, "Services imported successfully");
  EXPECT_EQ(env.data.imported, 4);
  ASSERT_EQ(env.data.services.size(), 4u);
  const Service& ecg = env.data.services[0];
  EXPECT_EQ(ecg.slug, "ecg");
  // A starter entry has no uuid of its own, so its row gets a new one; a services entry passes its
  // uuid on to the row, where it is also the slug.
  EXPECT_NE(ecg.uuid, "ecg");
  EXPECT_EQ(ecg.price, 800);  // the list price
  EXPECT_FALSE(ecg.is_manual);
  EXPECT_TRUE(ecg.is_active);
  EXPECT_EQ(ecg.specialty_ids, std::vector<std::string>{"med_generaliste"});
  // The 0 sent with the selection wins over the catalogue's 300; treating 0 as missing would store
  // 300.
  EXPECT_EQ(env.data.services[1].price, 0);  // a selection's 0 is a price
  EXPECT_EQ(env.data.services[1].category, "analyse");
  EXPECT_FALSE(env.data.services[2].price.has_value());  // a test without a price
  const Service& extended = env.data.services[3];
  EXPECT_EQ(extended.uuid, testing::kParameterUuid);
  EXPECT_EQ(extended.slug, testing::kParameterUuid);
  // The entry's prices are 300, 450 and 900, and the selection named none.
  EXPECT_EQ(extended.price, 450);  // the median
  EXPECT_FALSE(extended.specialty_ids.has_value());
  EXPECT_EQ(extended.metadata->loinc_code, "2276-4");
  // Unlike a save, an import leaves no audit entry.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);
}

TEST_F(ServiceServiceTest, AnExistingOrDeletedSlugImportsNothing) {
  ASSERT_EQ(service_->ImportServices({{{"ecg"}, {testing::kXrayUuid}}}).data.imported, 2);
  auto listed = service_->ListServices({.category = "imagerie"});
  ASSERT_EQ(listed.data.services.size(), 1u);
  // Deleted so that the second import meets one slug in use and one belonging to a deleted row.
  ASSERT_TRUE(service_->DeleteService(listed.data.services[0].uuid).success);
  auto again = service_->ImportServices({{{"ecg"}, {testing::kXrayUuid}}});
  ASSERT_TRUE(again.success) << again.error;
  // Both slugs are taken, the deleted one included, so nothing is written and nothing is revived.
  // That is still a success, with a count of 0.
  EXPECT_EQ(again.data.imported, 0);
  EXPECT_TRUE(again.data.services.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM services"), 2);
}

TEST_F(ServiceServiceTest, AFailingInsertLeavesNothing) {
  // Makes the database refuse the third insert, after the first two have gone through, to show
  // that the import is a single transaction.
  ASSERT_TRUE(db_->Exec("CREATE TRIGGER refuse_crp BEFORE INSERT ON services "
                        "WHEN NEW.slug = 'crp' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto env = service_->ImportServices({{{"ecg"}, {"glycemie-a-jeun"}, {"crp"}}});
  EXPECT_FALSE(env.success);
  EXPECT_EQ(env.message, "Failed to import services");
  // The database's own text is passed on in the error, while the message stays general.
  EXPECT_NE(env.error.find("refused"), std::string::npos) << env.error;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM services"), 0);
}

// ---- the built-in files ----

TEST(EmbeddedCatalogue, AssemblesTheStarterListThenBothFiles) {
  auto lab = seed::LoadLabTestExtendedCatalog();
  auto extended = seed::LoadServicesExtendedCatalog();
  ASSERT_TRUE(lab) << lab.error().message;
  ASSERT_TRUE(extended) << extended.error().message;
  auto catalog = ServiceCatalog::Embedded()->Get();
  ASSERT_TRUE(catalog) << catalog.error().message;
  const auto& items = (*catalog)->items;
  const auto starter = seed::DefaultServices();
  ASSERT_EQ(items.size(), starter.size() + lab->size() + extended->size());
  for (std::size_t i = 0; i < starter.size(); ++i) EXPECT_EQ(items[i].entry.slug, starter[i].slug);
  EXPECT_EQ(items[starter.size()].entry.slug, lab->front().slug);
  // The last entry's slug is the uuid of the last services entry, which confirms both the order
  // and the slug rule.
  EXPECT_EQ(items.back().entry.slug, extended->back().uuid);
}

}  // namespace
}  // namespace norvessa::routes::services
