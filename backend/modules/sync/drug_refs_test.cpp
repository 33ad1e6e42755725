// Drug references on a real database: out by uuid for a manual drug and by catalog id for a
// catalogue drug, in by catalog id first, with the texts a held record shows.

#include "modules/sync/drug_refs.h"

#include <gtest/gtest.h>

#include "core/database/testing/fixture.h"

namespace norvessa::sync {
namespace {

using database::testing::TestDatabase;

class DrugRefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    ASSERT_TRUE(db_->Exec(
        "INSERT INTO drugs (uuid, catalog_id, brand, is_manual) VALUES "
        "('cat-uuid', 'DZ-001', 'Doliprane', 0),"
        "('bare-uuid', NULL, 'Sans code', 0),"
        "('manual-uuid', NULL, 'Préparation', 1);"
        "INSERT INTO drugs (uuid, catalog_id, brand, is_manual, deleted_at) VALUES "
        "('gone-uuid', 'DZ-002', 'Retiré', 0, '2026-01-01T00:00:00.000Z')"));
  }
  std::unique_ptr<TestDatabase> db_;
};

TEST_F(DrugRefsTest, OutGoesByCatalogIdForACatalogueDrugAndByUuidForAManualOne) {
  struct Row {
    const char* name;
    std::optional<std::string> drug_uuid;
    DrugRef want;
  };
  const Row rows[] = {
      {"catalogue drug", "cat-uuid", {"DZ-001", std::nullopt}},
      {"catalogue drug without catalog id", "bare-uuid", {}},
      {"manual drug", "manual-uuid", {std::nullopt, "manual-uuid"}},
      {"deleted drug is still found", "gone-uuid", {"DZ-002", std::nullopt}},
      {"no drug at all", std::nullopt, {}},
  };
  models::Queries q(db_->pool());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto ref = drugRefFromUuid(q, row.drug_uuid);
    ASSERT_TRUE(ref) << ref.error().message;
    EXPECT_EQ(*ref, row.want);
  }
}

TEST_F(DrugRefsTest, OutFailsForAUuidNoDrugBears) {
  models::Queries q(db_->pool());
  auto ref = drugRefFromUuid(q, std::string("nowhere"));
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().message, "resolving drug \"nowhere\": sql: no rows in result set");
}

TEST_F(DrugRefsTest, InFindsTheLocalDrugByCatalogIdFirstThenByUuid) {
  struct Row {
    const char* name;
    DrugRef ref;
    std::optional<std::string> want;  // the local uuid
    std::string error;                // empty: found or empty reference
  };
  const Row rows[] = {
      {"catalog id", {"DZ-001", std::nullopt}, "cat-uuid", ""},
      {"catalog id decides over a drug id", {"DZ-001", "manual-uuid"}, "cat-uuid", ""},
      {"drug id", {std::nullopt, "manual-uuid"}, "manual-uuid", ""},
      {"deleted drug", {"DZ-002", std::nullopt}, "gone-uuid", ""},
      {"no reference", {}, std::nullopt, ""},
      {"unknown catalog id, even with a known drug id",
       {"DZ-404", "manual-uuid"},
       std::nullopt,
       "resolving drug catalog id \"DZ-404\": sql: no rows in result set"},
      {"unknown drug id",
       {std::nullopt, "elsewhere"},
       std::nullopt,
       "resolving drug id \"elsewhere\": sql: no rows in result set"},
  };
  models::Queries q(db_->pool());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto uuid = resolveDrugUuid(q, row.ref);
    if (!row.error.empty()) {
      ASSERT_FALSE(uuid);
      EXPECT_EQ(uuid.error().message, row.error);
      // A missing drug holds the record; it must not read as "the local copy is newer".
      EXPECT_FALSE(IsNoRows(uuid.error()));
      continue;
    }
    ASSERT_TRUE(uuid) << uuid.error().message;
    EXPECT_EQ(*uuid, row.want);
  }
}

// A page reads each drug once, and finds a drug that arrived after a failed lookup.
TEST_F(DrugRefsTest, ThePageCacheReadsEachDrugOnceAndKeepsNoFailure) {
  models::Queries q(db_->pool());
  DrugRefCache page;
  ASSERT_TRUE(page.Resolve(q, {"DZ-001", std::nullopt}));
  ASSERT_FALSE(page.Resolve(q, {"DZ-777", std::nullopt}));
  ASSERT_TRUE(page.FromUuid(q, std::string("cat-uuid")));
  // Changed under the cache: the page keeps what it read.
  ASSERT_TRUE(db_->Exec("UPDATE drugs SET catalog_id = 'DZ-777' WHERE uuid = 'cat-uuid'"));
  auto again = page.FromUuid(q, std::string("cat-uuid"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->catalog_id, "DZ-001");
  auto arrived = page.Resolve(q, {"DZ-777", std::nullopt});
  ASSERT_TRUE(arrived) << arrived.error().message;
  EXPECT_EQ(*arrived, "cat-uuid");
}

}  // namespace
}  // namespace norvessa::sync
