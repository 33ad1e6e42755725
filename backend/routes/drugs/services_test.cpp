// DrugService over the real schema: saves, the ranked list and its counts, deletion, the
// catalogue import, the seeding of the interaction tables and both checks.

#include "routes/drugs/services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/drugs/controllers.h"
#include "routes/drugs/testing_reference.h"

namespace norvessa::routes::drugs {
namespace {

using database::testing::TestDatabase;

// Fixture for the tests below: each test gets its own database, a service over that database's
// pool with the fake reference, and one employee as the actor. Seeding is not part of SetUp, so a
// test that needs classes, memberships or pairs calls Seed() itself.
class DrugServiceTest : public ::testing::Test {
 protected:
  // The order matters: the sink goes in first so that whatever is logged while the database opens
  // is captured too, and the database must exist before the service, which keeps a reference to
  // its pool. A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
  void SetUp() override {
    prev_sink_ = log::SetSink([this](std::string_view line) { logged_.emplace_back(line); });
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    service_ = std::make_unique<DrugService>(db_->pool(), ref_.data);
    actor_ = *db_->InsertEmployee("doc", "doctor");
  }
  // The installed sink holds `this`; left in place, the next logged line would be written into a
  // destroyed fixture.
  void TearDown() override { log::SetSink(prev_sink_); }

  // Classes go in first, since memberships point at class UUIDs and a pair side can name a class.
  // Memberships are made for the drugs that exist at the time of the call, so drugs added later
  // get theirs from the import, from a save or from another tagging run. A failed ASSERT leaves
  // only this function, not the test that called it.
  void Seed() {
    ASSERT_TRUE(EnsureInteractionClasses(db_->pool(), *ref_.data));
    ASSERT_TRUE(EnsureInteractionClassMembers(db_->pool(), *ref_.data));
    ASSERT_TRUE(EnsureInteractionPairs(db_->pool(), *ref_.data));
  }
  // Saves through the controller, while RefusedSavesWriteNothing calls the service directly. The
  // check is an EXPECT because ASSERT can't be used in a function that returns a value; after a
  // failure the test goes on with whatever data the envelope holds.
  Drug Save(UpsertDrugRequest request) {
    DrugController controller(*service_);
    auto env = controller.UpsertDrug(std::move(request), actor_);
    EXPECT_TRUE(env.success) << env.message << ": " << env.error;
    return env.data;
  }
  // An empty text stands both for no such drug and for a failed query.
  std::string ByCatalogId(const std::string& id) {
    auto d = models::Queries(db_->pool()).GetDrugByCatalogID(id);
    return d ? d->Uuid : std::string();
  }
  std::string ClassUuid(const std::string& name) {
    auto c = models::Queries(db_->pool()).GetDrugInteractionClassByName(name);
    return c ? c->Uuid : std::string();
  }
  // A failed query gives -1, a value no COUNT returns, so an error can't pass for an empty table.
  std::int64_t Count(std::string_view sql) {
    return models::QueryOne<std::int64_t>(db_->pool(), sql).value_or(-1);
  }
  // Returned as a set, because the order of memberships carries no meaning for the tests. A failed
  // read looks the same as a drug without memberships.
  std::set<std::string> Memberships(const std::string& drug_uuid) {
    auto rows = models::Queries(db_->pool()).ListInteractionClassUUIDsForDrug(drug_uuid);
    return rows ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
  }
  // Writes the allergy row straight through the queries. With a class UUID the allergy names an
  // interaction class; with nullopt the allergen is free text and can only match by its name. The
  // parameters are filled by position, so their order must follow the struct. Returns the new
  // allergy's UUID for use in expectations.
  std::string Allergy(const std::string& patient, std::string allergen, std::string severity,
                      std::optional<std::string> class_uuid) {
    models::UpsertPatientAllergyParams p{helpers_uuid(), patient, std::move(allergen),
                                         std::nullopt, std::move(severity), std::nullopt,
                                         std::move(class_uuid)};
    auto a = models::Queries(db_->pool()).UpsertPatientAllergy(p);
    EXPECT_TRUE(a) << a.error().message;
    return p.Uuid;
  }
  // The counter is static and is not reset between tests, so no value repeats within one run of
  // the program. The first call ends in 000000000001, the second in 000000000002.
  static std::string helpers_uuid() {
    static int n = 0;
    return fmt::format("0190a1b2-c3d4-7e5f-8a9b-{:012}", ++n);
  }

  log::Sink prev_sink_;
  std::vector<std::string> logged_;
  // Shared with the service through `data`. A test changes `edition` or `fail_substances` here
  // after the service is built, and the next import sees the change.
  testing::FakeReference ref_;
  // Declared before `service_` on purpose: members are destroyed in reverse order, so the service
  // goes before the pool it refers to.
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<DrugService> service_;
  std::string actor_;
};

// ---- saving ----

TEST_F(DrugServiceTest, SavesSettleEachColumn) {
  // The request carries stray spaces and capitals. Brand and list come back trimmed with their
  // case kept, while kind and status are also lowered: " Generic" becomes "generic". No catalogue
  // id and no packaging are given, so both stay absent, and the drug counts as added by hand.
  Drug created = Save({.brand = "  Amoxil ", .dci = "amoxicilline", .form = "gélule",
                       .dosage = "500 mg", .list = " narcotic", .hospital = true,
                       .retail = false, .kind = " Generic", .status = " Active "});
  EXPECT_EQ(created.brand, "Amoxil");
  EXPECT_EQ(created.list, "narcotic");
  EXPECT_EQ(created.kind, "generic");
  EXPECT_EQ(created.status, "active");
  EXPECT_TRUE(created.hospital);
  EXPECT_FALSE(created.retail);
  EXPECT_TRUE(created.is_manual);
  EXPECT_FALSE(created.catalog_id.has_value());
  EXPECT_FALSE(created.packaging.has_value());
  // The search text is checked on the stored row. The packaging is absent and leaves no gap, so
  // the form is followed directly by the dosage.
  auto row = models::Queries(db_->pool()).GetDrugByUuid(created.uuid);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Search, "AMOXIL AMOXICILLINE GELULE 500 MG");  // folded on both sides
  // The narcotics count follows the list column, which the save settled to "narcotic".
  EXPECT_EQ(service_->GetDrugStats().data.narcotics, 1);

  // Only uuid and brand: every other text and hospital kept, retail back to true.
  Drug updated = Save({.uuid = created.uuid, .brand = "Amoxil", .dci = ""});
  EXPECT_EQ(updated.dci, "");  // sent as an empty text, not left out
  EXPECT_EQ(updated.form, "gélule");
  EXPECT_TRUE(updated.hospital);
  EXPECT_TRUE(updated.retail);
  EXPECT_EQ(updated.status, "active");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create'"), 1);
  // Two layers can be empty here: the outer result when the query fails, the inner optional when
  // the column is NULL.
  auto details = models::QueryOne<std::optional<std::string>>(
      db_->pool(), "SELECT details FROM audit_logs WHERE operation_type = 'update'");
  ASSERT_TRUE(details);
  // Only fields whose value changed are written. Brand was sent again with the same value and form
  // was left out, so neither appears. An emptied text is shown as a dash, and a flag as yes or no.
  EXPECT_EQ(details->value_or(""), "dci: amoxicilline \u2192 \u2014; retail: no \u2192 yes");
}

// A blank brand, an unknown UUID and a deleted drug's UUID are each refused. The last two give the
// same answer, so saving is not a way to bring a deleted drug back; the catalogue import is, as
// the import test shows.
TEST_F(DrugServiceTest, RefusedSavesWriteNothing) {
  const std::string missing = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  Drug gone = Save({.brand = "Gone"});
  ASSERT_TRUE(service_->DeleteDrug(gone.uuid).success);
  const struct {
    UpsertDrugRequest request;
    std::string message, error;
  } cases[] = {
      {{.brand = "   "}, "A drug name is required", "empty brand"},
      {{.uuid = missing, .brand = "X"}, "Not found", "not found"},
      {{.uuid = gone.uuid, .brand = "X"}, "Not found", "not found"},
  };
  for (const auto& c : cases) {
    auto env = service_->UpsertDrug(c.request, actor_);
    EXPECT_FALSE(env.success);
    EXPECT_EQ(env.message, c.message);
    EXPECT_EQ(env.error, c.error);
  }
  // The count has no filter on deletion, so the one row is the soft-deleted "Gone". Any refused
  // save that still inserted would raise it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM drugs"), 1);
}

// ---- the list ----

TEST_F(DrugServiceTest, ListRanksBrandPrefixFirstThenStatusHandKeptBrandDosage) {
  // Each row tests one rule. Clamoxyl holds AMOX inside its brand, Zeta matches only through its
  // registration, Ämoxan needs folding to match, the two Amoxil rows differ in status and dosage,
  // and Doliprane must not match "amox" at all.
  Save({.brand = "Clamoxyl", .dci = "amoxicilline"});
  Save({.brand = "Amoxil", .dosage = "1 g", .status = "withdrawn"});
  Save({.brand = "Amoxil", .dosage = "500 mg"});
  Save({.brand = "Zeta", .registration = "AMOX/1"});
  Save({.brand = "Ämoxan", .status = "not_renewed"});
  Save({.brand = "Doliprane"});
  // For " amox " the three brands that begin with it come first, ordered active, not_renewed,
  // withdrawn; Clamoxyl and Zeta follow by brand. The single letter "a" earns no prefix rank:
  // Clamoxyl, Doliprane and Zeta stand before Ämoxan, because only status and then brand decide.
  // AMOXIL leaves Clamoxyl out, as AMOXICILLINE does not contain it.
  const struct {
    std::string search;
    std::vector<std::string> want;  // brand and dosage
  } cases[] = {
      // Ämoxan begins with the text once folded; within the first rank, by status.
      {" amox ", {"Amoxil 500 mg", "Ämoxan ", "Amoxil 1 g", "Clamoxyl ", "Zeta "}},
      {"AMOXIL", {"Amoxil 500 mg", "Amoxil 1 g"}},
      {"a", {"Amoxil 500 mg", "Clamoxyl ", "Doliprane ", "Zeta ", "Ämoxan ", "Amoxil 1 g"}},
  };
  for (const auto& c : cases) {
    auto env = service_->ListDrugs({.search = c.search});
    ASSERT_TRUE(env.success) << env.error;
    std::vector<std::string> got;
    // A drug without a dosage keeps the joining space, which is why the expected texts include
    // "Zeta " with a space at its end.
    for (const auto& d : env.data.drugs) got.push_back(d.brand + " " + d.dosage.value_or(""));
    EXPECT_EQ(got, c.want) << c.search;
    EXPECT_EQ(env.data.stats.total, 6);  // the whole catalogue, not the filtered set
  }
}

TEST_F(DrugServiceTest, PagesAndEmptyCounts) {
  // With no drugs at all the counts still succeed: zero and an empty edition, not an error.
  auto empty = service_->GetDrugStats();
  ASSERT_TRUE(empty.success);
  EXPECT_EQ(empty.data.total, 0);
  EXPECT_EQ(empty.data.catalog_edition, "");
  // The rows go straight into the table in one transaction instead of 101 separate saves. It has
  // to be committed before ListDrugs reads through the pool.
  auto tx = db_->pool().BeginImmediate();
  ASSERT_TRUE(tx);
  // 101 is one more than two pages of 50, so the third page holds a single row.
  for (int i = 0; i < 101; ++i) {
    models::UpsertDrugParams p;
    p.Uuid = fmt::format("0190a1b2-c3d4-7e5f-8a9b-{:012}", 500 + i);
    p.Brand = fmt::format("DRUG{:03}", i);
    p.Status = "active";
    // Nothing computes the search text on this path, so it is set by hand.
    p.Search = p.Brand;
    ASSERT_TRUE(models::Queries(*tx).UpsertDrug(p));
  }
  ASSERT_TRUE(tx->Commit());
  // A page below 1 becomes 1, a page size of 0 becomes 50, and 500 is cut to 200. In the last case
  // all 101 rows fit on that one page, so has_more is false. The page answered is the corrected
  // one, not the one asked for.
  const struct {
    std::int64_t page, per_page, want_page, want_per_page, want_rows;
    bool has_more;
  } cases[] = {
      {1, 50, 1, 50, 50, true}, {2, 50, 2, 50, 50, true}, {3, 50, 3, 50, 1, false},
      {0, 0, 1, 50, 50, true},  {-3, 500, 1, 200, 101, false},
  };
  for (const auto& c : cases) {
    auto env = service_->ListDrugs({.page = c.page, .per_page = c.per_page});
    ASSERT_TRUE(env.success);
    EXPECT_EQ(env.data.pagination.page, c.want_page);
    EXPECT_EQ(env.data.pagination.per_page, c.want_per_page);
    EXPECT_EQ(static_cast<std::int64_t>(env.data.drugs.size()), c.want_rows);
    EXPECT_EQ(env.data.pagination.has_more, c.has_more);
    EXPECT_EQ(env.data.pagination.total, 101);
  }
  // With no page size given, 50 applies: 101 rows make two full pages and one more, so 3.
  EXPECT_EQ(service_->ListDrugs({.page = 1}).data.pagination.total_pages, 3);
}

// The first deletion answers with the drug it removed. After that the drug is not found, whether
// it is read or deleted again.
TEST_F(DrugServiceTest, DeletingTwice) {
  Drug d = Save({.brand = "Once"});
  auto first = service_->DeleteDrug(d.uuid);
  EXPECT_TRUE(first.success);
  EXPECT_EQ(first.message, "Drug deleted successfully");
  EXPECT_EQ(first.data.brand, "Once");
  auto second = service_->DeleteDrug(d.uuid);
  EXPECT_EQ(second.message, "Not found");
  EXPECT_EQ(service_->GetDrugByUUID(d.uuid).error, "not found");
  // DeleteDrug takes no actor, and the service itself writes no audit entry for a deletion.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'delete'"), 0);
}

// ---- import and seeding ----

TEST_F(DrugServiceTest, ImportingTwiceKeepsUuidsHandCorrectionsAndRestoresDeletions) {
  Seed();
  auto first = service_->ImportCatalog();
  ASSERT_TRUE(first.success) << first.error;
  // Total counts the entries read, the blank one included, and a blank brand is not a failure: 5
  // read, 4 imported, 0 failed.
  EXPECT_EQ(first.data.total, 5);
  EXPECT_EQ(first.data.imported, 4);  // the blank brand is passed over
  EXPECT_EQ(first.data.failed, 0);
  EXPECT_EQ(first.data.kept, 0);
  EXPECT_EQ(first.data.stats.catalog_edition, "2019-12 DECEMBRE 2019");
  const std::string augmentin = ByCatalogId(testing::kAugmentinId);
  const std::string brufen = ByCatalogId(testing::kBrufenId);
  // A save by hand on an imported drug protects it: the next import must leave this row as it is.
  // Brufen is deleted instead, to show that an import brings a deleted drug back.
  Save({.uuid = augmentin, .brand = "AUGMENTIN ENFANT"});
  ASSERT_TRUE(service_->DeleteDrug(brufen).success);

  // Only the edition changes between the two imports, so a row's edition tells which import wrote
  // it last.
  ref_.edition = "2020-03 MARS 2020";
  auto second = service_->ImportCatalog();
  ASSERT_TRUE(second.success) << second.error;
  EXPECT_EQ(second.data.imported, 4);
  // The kept row is also counted as imported: four usable entries, one of them kept.
  EXPECT_EQ(second.data.kept, 1);
  EXPECT_EQ(second.data.stats.total, 4);
  EXPECT_EQ(second.data.stats.catalog_edition, "2020-03 MARS 2020");
  EXPECT_EQ(ByCatalogId(testing::kAugmentinId), augmentin);
  EXPECT_EQ(ByCatalogId(testing::kBrufenId), brufen);
  EXPECT_EQ(service_->GetDrugByUUID(augmentin).data.brand, "AUGMENTIN ENFANT");
  // The protected row keeps its old edition, although the catalogue's own edition has moved on to
  // the new one.
  EXPECT_EQ(service_->GetDrugByUUID(augmentin).data.catalog_edition, "2019-12 DECEMBRE 2019");
  EXPECT_TRUE(service_->GetDrugByUUID(brufen).success);  // back from its deletion
  // Still four rows with deletions counted, so the import revived Brufen in place and inserted no
  // second row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM drugs"), 4);
}

TEST_F(DrugServiceTest, TaggingReachesEveryUntaggedDrug) {
  Seed();
  // A hand-added drug tagged at a start before the first import.
  Drug hand = Save({.brand = "Clamoxyl", .dci = "amoxicilline"});
  // Seed ran before this drug existed, so the tagging is run again, as at a later start.
  ASSERT_TRUE(EnsureInteractionClassMembers(db_->pool(), *ref_.data));
  EXPECT_EQ(Memberships(hand.uuid), std::set<std::string>{ClassUuid("pénicillines")});
  // No tagging call follows the import, so the memberships checked below for the catalogue drugs
  // come from the import itself.
  ASSERT_TRUE(service_->ImportCatalog().success);
  // Expected classes are written by name and turned into UUIDs in the loop, because Memberships
  // returns UUIDs. A drug may belong to several classes, as Lovenox and Brufen do.
  const struct {
    const char* catalog_id;
    std::set<std::string> classes;
  } cases[] = {
      {testing::kAugmentinId, {"pénicillines"}},
      {testing::kLovenoxId, {"héparines", "hyperkaliémiants"}},
      {testing::kBrufenId, {"anti-inflammatoires non stéroïdiens", "hyperkaliémiants"}},
      {testing::kCoumadineId, {"antivitamines K"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> want;
    for (const auto& name : c.classes) want.insert(ClassUuid(name));
    EXPECT_EQ(Memberships(ByCatalogId(c.catalog_id)), want) << c.catalog_id;
  }
  // Tagging again over drugs that are already tagged must add no rows.
  const std::int64_t members = Count("SELECT COUNT(*) FROM drug_interaction_class_members");
  ASSERT_TRUE(EnsureInteractionClassMembers(db_->pool(), *ref_.data));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM drug_interaction_class_members"), members);

  // A changed DCI re-tags the drug where it is saved; removing it leaves no membership.
  Save({.uuid = hand.uuid, .brand = "Clamoxyl", .dci = "ibuprofène"});
  EXPECT_EQ(Memberships(hand.uuid),
            (std::set<std::string>{ClassUuid("anti-inflammatoires non stéroïdiens"),
                                   ClassUuid("hyperkaliémiants")}));
  // An empty DCI is a sent value, not an omitted one, so it clears the stored DCI and the
  // memberships that came from it.
  Save({.uuid = hand.uuid, .brand = "Clamoxyl", .dci = ""});
  EXPECT_TRUE(Memberships(hand.uuid).empty());
}

TEST_F(DrugServiceTest, SeedingIsIdempotentAndSkipsUnknownClassSides) {
  Seed();
  // The second run must find everything in place: the counts below are those of a single seeding.
  Seed();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM drug_interaction_classes"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM drug_interaction_pairs"), 6);
  // Substance sides are stored in their normalised form, upper case without accents, and the pair
  // that names this one exists once.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM drug_interaction_pairs WHERE a_substance = 'METHOTREXATE'"),
            1);
  auto classes = service_->ListInteractionClasses();
  ASSERT_TRUE(classes.success);
  ASSERT_EQ(classes.data.size(), 5u);
  EXPECT_EQ(classes.data.front().name, "anti-inflammatoires non stéroïdiens");
}

TEST_F(DrugServiceTest, ATaggingFailureAfterTheImportIsLoggedNotReported) {
  // Only the classes are seeded, with the substances still readable; the failure is switched on
  // afterwards so that it hits the tagging that follows the import.
  ASSERT_TRUE(EnsureInteractionClasses(db_->pool(), *ref_.data));
  ref_.fail_substances = true;
  auto env = service_->ImportCatalog();
  EXPECT_TRUE(env.success) << env.error;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM drugs"), 4);
  // The four drugs stay saved and the answer is a success, so the captured log is the only place
  // where the failure shows.
  EXPECT_TRUE(std::any_of(logged_.begin(), logged_.end(), [](const std::string& l) {
    return l.find("substances unreadable") != std::string::npos;
  }));
}

// ---- the checks ----

class DrugCheckTest : public DrugServiceTest {
 protected:
  // Builds on the base fixture with a seeded and imported catalogue. The UUIDs are read before
  // Coumadine is deleted, and that deletion comes last so that the checks are also run on a
  // deleted drug with memberships.
  void SetUp() override {
    DrugServiceTest::SetUp();
    Seed();
    ASSERT_TRUE(service_->ImportCatalog().success);
    augmentin_ = ByCatalogId(testing::kAugmentinId);
    lovenox_ = ByCatalogId(testing::kLovenoxId);
    brufen_ = ByCatalogId(testing::kBrufenId);
    coumadine_ = ByCatalogId(testing::kCoumadineId);
    // Added by hand after the tagging: no membership of its own.
    models::UpsertDrugParams p;
    p.Uuid = "0190a1b2-c3d4-7e5f-8a9b-00000000beef";
    p.Dci = "AMOXICILLINE";
    p.Brand = "AMOX";
    p.Status = "active";
    p.Search = "AMOX";
    p.IsManual = 1;
    // Inserted through the queries, since a save through the service would tag the drug. The
    // checks can then reach its class only through its stored DCI.
    auto hand = models::Queries(db_->pool()).UpsertDrug(p);
    ASSERT_TRUE(hand);
    hand_amox_ = hand->Uuid;
    ASSERT_TRUE(service_->DeleteDrug(coumadine_).success);
  }
  std::string augmentin_, lovenox_, brufen_, coumadine_, hand_amox_;
};

TEST_F(DrugCheckTest, InteractionPairs) {
  // A well-formed UUID that belongs to no drug.
  const std::string none = "0190a1b2-c3d4-7e5f-8a9b-0000000000ff";
  struct Case {
    const char* name;
    DrugRef candidate;
    std::vector<DrugRef> others;
    std::vector<std::string> want;  // otherKey|description
  };
  // Coumadine is deleted and still warns. Where x repeats the candidate's UUID it is skipped, but
  // y gives the same substance by DCI and is checked, as both are hyperkaliémiants. With the key x
  // given twice, Augmentin replaces Brufen, and nothing pairs with Coumadine, so the answer is
  // null. A given DCI adds to the memberships of the UUID: Augmentin with IBUPROFENE warns as an
  // AINS too.
  const Case cases[] = {
      {"class against class, both listed: one warning",
       {"c", coumadine_, {}}, {{"x", brufen_, {}}}, {"x|AVK et AINS"}},
      {"the other side order", {"c", brufen_, {}}, {{"x", coumadine_, {}}}, {"x|AVK et AINS"}},
      {"two pairs between the same drugs",
       {"c", lovenox_, {}}, {{"x", brufen_, {}}}, {"x|Héparines et AINS", "x|Hyperkaliémie"}},
      {"substance sides, by DCI", {"c", {}, "méthotrexate"}, {{"x", {}, "AMOXICILLINE"}},
       {"x|Méthotrexate et amoxicilline"}},
      {"a hand-added drug resolves its DCI", {"c", {}, "METHOTREXATE"}, {{"x", hand_amox_, {}}},
       {"x|Méthotrexate et amoxicilline"}},
      {"the candidate's own uuid is passed over", {"c", brufen_, {}},
       {{"x", brufen_, {}}, {"y", {}, "IBUPROFENE"}}, {"y|Hyperkaliémie"}},
      {"a repeated key: the last one counts", {"c", coumadine_, {}},
       {{"x", brufen_, {}}, {"x", augmentin_, {}}}, {}},
      {"uuid plus dci: memberships and the given dci",
       {"c", augmentin_, "IBUPROFENE"}, {{"x", coumadine_, {}}}, {"x|AVK et AINS"}},
      {"a uuid naming no drug takes the given dci", {"c", none, "ibuprofène"},
       {{"x", coumadine_, {}}}, {"x|AVK et AINS"}},
      {"a uuid naming no drug and no dci", {"c", none, {}}, {{"x", coumadine_, {}}}, {}},
      {"no other drug", {"c", brufen_, {}}, {}, {}},
  };
  for (const auto& c : cases) {
    auto env = service_->CheckDrugInteractions(c.candidate.key, c.candidate.drug_uuid.value_or(""),
                                               c.candidate.dci.value_or(""), c.others);
    ASSERT_TRUE(env.success) << c.name << ": " << env.error;
    std::vector<std::string> got;
    if (env.data) {
      for (const auto& w : *env.data) got.push_back(w.other_key + "|" + w.description);
    } else {
      EXPECT_TRUE(c.want.empty()) << c.name;
    }
    EXPECT_EQ(env.data.has_value(), !c.want.empty()) << c.name;  // null, never []
    std::vector<std::string> want = c.want;
    // Both sides are sorted because the order of warnings is not under test here.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST_F(DrugCheckTest, AllergyConflicts) {
  const std::string patient = *db_->InsertPatient();
  const std::string penicillin = ClassUuid("pénicillines");
  const std::string nsaid = ClassUuid("anti-inflammatoires non stéroïdiens");
  // One allergy for each way to match: two by class, one free text naming a substance with stray
  // spaces, one free text naming a class in capitals, and one deleted allergy that must never be
  // reported.
  const std::string a_pen = Allergy(patient, "Pénicilline", "severe", penicillin);
  const std::string a_nsaid = Allergy(patient, "AINS", "mild", nsaid);
  const std::string a_text = Allergy(patient, "  Ibuprofène ", "moderate", std::nullopt);
  const std::string a_class_text = Allergy(patient, "HÉPARINES", "unknown", std::nullopt);
  const std::string a_deleted = Allergy(patient, "AVK", "severe", ClassUuid("antivitamines K"));
  ASSERT_TRUE(models::Queries(db_->pool()).SoftDeletePatientAllergy(a_deleted));
  const std::string other_patient = *db_->InsertPatient("Karim");
  struct Case {
    const char* name;
    std::string patient, drug_uuid, dci;
    std::vector<std::string> want;  // allergy uuid|class
  };
  // A match on the substance has no class, hence the text ending in "|". Brufen gives two
  // conflicts, the moderate free text before the mild class allergy.
  const Case cases[] = {
      {"membership", patient, augmentin_, "", {a_pen + "|pénicillines"}},
      {"dci only", patient, "", "amoxicilline", {a_pen + "|pénicillines"}},
      {"hand-added drug: its dci counts", patient, hand_amox_, "", {a_pen + "|pénicillines"}},
      {"deleted drug, free text by dci and class", patient, brufen_, "",
       {a_text + "|", a_nsaid + "|anti-inflammatoires non stéroïdiens"}},
      {"free text naming the class", patient, lovenox_, "", {a_class_text + "|héparines"}},
      {"deleted allergy", patient, coumadine_, "", {}},
      {"no allergy", other_patient, augmentin_, "", {}},
      {"nothing matches", patient, "", "PARACETAMOL", {}},
  };
  // Deleted only now, before any case runs, so the Brufen case checks a deleted drug.
  ASSERT_TRUE(service_->DeleteDrug(brufen_).success);
  for (const auto& c : cases) {
    auto env = service_->CheckAllergyConflicts(c.patient, c.drug_uuid, c.dci);
    ASSERT_TRUE(env.success) << c.name << ": " << env.error;
    std::vector<std::string> got;
    for (const auto& a : env.data) got.push_back(a.allergy_uuid + "|" + a.interaction_class);
    // Compared without sorting, so the order of the conflicts is part of what is expected.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(DrugCheckTest, FreeTextAllergensMatchByNameSingularOrPlural) {
  const std::string patient = *db_->InsertPatient();
  struct Case {
    const char* allergen;
    std::string drug_uuid, dci;
    bool conflict;
  };
  // Plural and singular meet in both directions, for class names and for substances. In
  // "amoxicilline sodique" the salt word is set aside and the rest matches the first part of the
  // combined DCI. "Amox" is only the start of a name and matches nothing.
  const Case cases[] = {
      {"Pénicilline", augmentin_, "", true},   // the class, in the singular
      {"pénicillines", "", "AMOXICILLINE** (SOUS FORME TRIHYDRATEE)", true},
      {"Amoxicillines", hand_amox_, "", true},  // the substance, in the plural
      {"amoxicilline sodique", "", "AMOXICILLINE/ACIDE CLAVULANIQUE", true},  // salt aside
      {"Héparine", lovenox_, "", true},
      {"Pénicilline", brufen_, "", false},
      {"Amox", augmentin_, "", false},  // no other synonym, no prefix
  };
  for (const auto& c : cases) {
    // Each allergy is removed at the end of its round, so a conflict can't come from an earlier
    // case. The result is looked up by this allergy's UUID.
    const std::string allergy = Allergy(patient, c.allergen, "unknown", std::nullopt);
    auto env = service_->CheckAllergyConflicts(patient, c.drug_uuid, c.dci);
    ASSERT_TRUE(env.success) << c.allergen << ": " << env.error;
    const bool found = std::any_of(env.data.begin(), env.data.end(),
                                   [&](const AllergyConflict& a) { return a.allergy_uuid == allergy; });
    EXPECT_EQ(found, c.conflict) << c.allergen << " / " << c.drug_uuid << c.dci;
    ASSERT_TRUE(models::Queries(db_->pool()).SoftDeletePatientAllergy(allergy));
  }
}

TEST_F(DrugCheckTest, DrugsTheChecksDoNotKnowAreNamed) {
  const std::string patient = *db_->InsertPatient();
  const std::string none = "0190a1b2-c3d4-7e5f-8a9b-0000000000ff";
  struct Case {
    const char* name;
    DrugRef candidate;
    std::vector<DrugRef> others;
    std::vector<std::string> allergy, interactions;  // unrecognised
  };
  // The reported name is the DCI as given, markers and salt words included, or the UUID when there
  // is no DCI. ZZZ is on two lines but is named once. It is missing from the allergy answer
  // because that check receives only the candidate.
  const Case cases[] = {
      {"known drugs", {"c", brufen_, {}}, {{"x", {}, "AMOXICILLINE**"}}, {}, {}},
      {"a substance without class or pair", {"c", {}, "PARACETAMOL"}, {{"x", brufen_, {}}},
       {"PARACETAMOL"}, {"PARACETAMOL"}},
      {"an unknown line is named too", {"c", brufen_, {}}, {{"x", {}, "ZZZ"}, {"y", {}, "ZZZ"}},
       {}, {"ZZZ"}},
      {"only salt words", {"c", {}, "CHLORHYDRATE MONOHYDRATE"}, {}, {"CHLORHYDRATE MONOHYDRATE"},
       {"CHLORHYDRATE MONOHYDRATE"}},
      {"only markers", {"c", {}, "**"}, {}, {"**"}, {"**"}},
      {"a uuid naming no drug", {"c", none, {}}, {}, {none}, {none}},
  };
  for (const auto& c : cases) {
    // The patient has no allergies, and unknown drugs are named all the same: an empty conflict
    // list alone would not tell that the drug was never understood.
    auto allergy = service_->CheckAllergyConflicts(patient, c.candidate.drug_uuid.value_or(""),
                                                   c.candidate.dci.value_or(""));
    ASSERT_TRUE(allergy.success) << c.name << ": " << allergy.error;
    EXPECT_EQ(allergy.unrecognised, c.allergy) << c.name;
    auto interactions = service_->CheckDrugInteractions(
        c.candidate.key, c.candidate.drug_uuid.value_or(""), c.candidate.dci.value_or(""),
        c.others);
    ASSERT_TRUE(interactions.success) << c.name << ": " << interactions.error;
    EXPECT_EQ(interactions.unrecognised, c.interactions) << c.name;
  }
}

TEST_F(DrugCheckTest, AStoredDCIThatCannotBeReadFailsTheCheck) {
  const std::string patient = *db_->InsertPatient();
  // With the table renamed, any read of `drugs` fails, while the interaction tables stay readable.
  ASSERT_TRUE(models::Exec(db_->pool(), "ALTER TABLE drugs RENAME TO drugs_elsewhere"));
  // The candidate comes without a DCI, so the stored one must be read. The failure must fail the
  // whole check, since an answer without warnings would read as "nothing interacts".
  auto interactions = service_->CheckDrugInteractions("c", brufen_, "", {{"x", {}, "WARFARINE"}});
  EXPECT_FALSE(interactions.success);
  EXPECT_EQ(interactions.message, "Failed to check for drug interactions");
  EXPECT_NE(interactions.error.find("failed to read the drug's DCI"), std::string::npos)
      << interactions.error;
  auto allergy = service_->CheckAllergyConflicts(patient, brufen_, "");
  EXPECT_FALSE(allergy.success);
  EXPECT_EQ(allergy.message, "Failed to check for allergy conflicts");
  // A DCI given with the drug needs no read.
  EXPECT_TRUE(service_->CheckAllergyConflicts(patient, brufen_, "IBUPROFENE").success);
}

}  // namespace
}  // namespace norvessa::routes::drugs
