#include <gtest/gtest.h>

#include "cloud/sqlite_store.h"
#include "cloud/store.h"
#include "cloud/store_suite.h"
#include "core/base/files.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"

namespace norvessa::cloud {
namespace {

INSTANTIATE_TEST_SUITE_P(Sqlite, StoreSuite,
                         ::testing::Values(StoreBackend{
                             "Sqlite",
                             [](const std::filesystem::path& folder) {
                               return OpenStore("", folder);
                             }}),
                         StoreBackendName);

struct Folder {
  Folder() : path(*MakePrivateTempDir("nv-cloud-store")) {}
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

TEST(SqliteStoreTest, AStoreNamedInTheDataFolderIsReopenedThere) {
  Folder dir;
  {
    auto store = OpenStore("sqlite:kept.db", dir.path);
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE((*store)->CreateAccount(
        Account{"acc-a", "Clinic", std::string(64, 'a'), true, "2026-01-01T00:00:00.000Z"}));
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path / "kept.db"));
  auto store = OpenStore("sqlite:kept.db", dir.path);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_TRUE((*store)->FindAccount("acc-a")->has_value());
}

TEST(SqliteStoreTest, OnlyKnownStoresOpenAndTheUrlIsNotRepeated) {
  Folder dir;
  for (std::string url : {"mysql://clinic:secret-word@db/cloud", "sqlite:", "file.db"}) {
    auto store = OpenStore(url, dir.path);
    ASSERT_FALSE(store) << url;
    EXPECT_NE(store.error().message.find("unsupported store"), std::string::npos) << url;
    EXPECT_EQ(store.error().message.find("secret-word"), std::string::npos) << url;
  }
}

struct PlanStep {
  std::int64_t Id = 0, Parent = 0, NotUsed = 0;
  std::string Detail;
  static constexpr std::array<std::string_view, 4> kColumns{"id", "parent", "notused", "detail"};
  auto Fields() { return models::Tie(Id, Parent, NotUsed, Detail); }
};

// A pull reads one account's kind from a stamp on: the index on (account, kind, stamp)
// finds the rows and gives their order, with no sort and no scan of the other rows.
TEST(SqliteStoreTest, APullSearchesTheStampIndex) {
  Folder dir;
  ASSERT_TRUE(OpenStore("", dir.path));
  database::PoolOptions options;
  options.open_string = "file:" + database::EscapeOpenStringPath((dir.path / "cloud.db").string());
  auto pool = database::Pool::Open(std::move(options));
  ASSERT_TRUE(pool) << pool.error().message;
  auto plan = models::QueryMany<PlanStep>(
      **pool, "EXPLAIN QUERY PLAN " + std::string(SqliteRowsAfterStatement()), "acc-a",
      "patients", std::int64_t{0}, "inst-1", "inst-1", std::int64_t{200});
  ASSERT_TRUE(plan) << plan.error().message;
  std::string details;
  for (const auto& step : *plan) details += step.Detail + "\n";
  EXPECT_NE(details.find("USING INDEX sync_rows_by_stamp (account_id=? AND kind=? AND stamp>?)"),
            std::string::npos)
      << details;
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  EXPECT_EQ(details.find("SCAN"), std::string::npos) << details;
}

}  // namespace
}  // namespace norvessa::cloud
