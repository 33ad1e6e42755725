// Statements of the drug catalogue and the interaction tables whose behaviour the drug
// service does not show by itself.

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

class DrugStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
  }
  void TearDown() override {
    db_.reset();
    log::SetSink(prev_);
  }
  void Sql(const std::string& sql) { ASSERT_TRUE(db_->Exec(sql)) << sql; }
  Queries q() { return Queries(db_->pool()); }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
};

TEST_F(DrugStatementsTest, ImportLeavesHandKeptRowsAndRestoresDeletedCatalogueRows) {
  Sql("INSERT INTO drugs (uuid, catalog_id, brand, is_manual, deleted_at, catalog_edition) VALUES"
      " ('d1', 'c1', 'Hand', 1, NULL, 'A'), ('d2', 'c2', 'Old', 0, '2020-01-01T00:00:00.000Z', 'A')");
  for (const char* id : {"c1", "c2"}) {
    ImportCatalogDrugParams p;
    p.Uuid = std::string("new-") + id;
    p.CatalogID = id;
    p.Brand = "Imported";
    p.Status = "active";
    p.Search = "IMPORTED";
    p.CatalogEdition = "B";
    ASSERT_TRUE(q().ImportCatalogDrug(p));
  }
  auto hand = q().GetDrugByCatalogID(std::string("c1"));
  ASSERT_TRUE(hand);
  EXPECT_EQ(hand->Brand, "Hand");
  EXPECT_EQ(hand->CatalogEdition, "A");
  auto restored = q().GetDrugByCatalogID(std::string("c2"));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->Uuid, "d2");
  EXPECT_EQ(restored->Brand, "Imported");
  EXPECT_FALSE(restored->DeletedAt.has_value());
  EXPECT_TRUE(IsNoRows(q().GetDrugByCatalogID(std::nullopt).error()));
}

TEST_F(DrugStatementsTest, ClassesKeepTheirUuidAndPairsNameOnlyTheirClassSides) {
  auto first = q().UpsertDrugInteractionClassByName({"k1", "pénicillines"});
  auto again = q().UpsertDrugInteractionClassByName({"k2", "pénicillines"});
  ASSERT_TRUE(first && again);
  EXPECT_EQ(again->Uuid, "k1");
  EXPECT_TRUE(IsNoRows(q().GetDrugInteractionClassByName("PÉNICILLINES").error()));
  ASSERT_TRUE(q().CreateDrugInteractionPair(
      {"p1", "class", "k1", std::nullopt, "substance", std::nullopt, "IBUPROFENE", "PE", "t"}));
  auto pairs = q().ListAllDrugInteractionPairs();
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 1u);
  EXPECT_EQ((*pairs)[0].AClassName, "pénicillines");
  EXPECT_FALSE((*pairs)[0].BClassName.has_value());
  // A link to a drug that does not exist is refused; a repeated link is one link.
  EXPECT_FALSE(q().CreateDrugInteractionClassMember({"no-such-drug", "k1"}));
  Sql("INSERT INTO drugs (uuid, brand) VALUES ('d1', 'Amoxil')");
  ASSERT_TRUE(q().CreateDrugInteractionClassMember({"d1", "k1"}));
  ASSERT_TRUE(q().CreateDrugInteractionClassMember({"d1", "k1"}));
  EXPECT_EQ(q().ListInteractionClassUUIDsForDrug("d1")->size(), 1u);
}

TEST_F(DrugStatementsTest, StatsGiveTheGreatestEditionAndZerosWhenEmpty) {
  auto empty = q().GetDrugStats();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Total, 0);
  EXPECT_EQ(empty->CatalogEdition, "");
  Sql("INSERT INTO drugs (uuid, brand, catalog_edition, list, status) VALUES"
      " ('d1', 'A', '2019-12 DECEMBRE 2019', 'narcotic', 'active'),"
      " ('d2', 'B', '2020-03 MARS 2020', NULL, 'withdrawn'),"
      " ('d3', 'C', '0000-00 SAMPLE', NULL, 'not_renewed')");
  auto stats = q().GetDrugStats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->CatalogEdition, "2020-03 MARS 2020");
  EXPECT_EQ(stats->Narcotics, 1);
  EXPECT_EQ(stats->Withdrawn, 1);
  EXPECT_EQ(stats->NotRenewed, 1);
  EXPECT_EQ(stats->Retail, 3);
}

}  // namespace
}  // namespace norvessa::models
