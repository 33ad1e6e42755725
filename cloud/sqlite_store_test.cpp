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

Account SupportTestAccount(std::string id) {
  return Account{std::move(id), "Clinic", std::string(64, 'a'), true, "2026-01-01T00:00:00.000Z"};
}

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

TEST(SqliteStoreTest, OnlySqliteStoresOpen) {
  Folder dir;
  for (std::string url : {"postgres://db/cloud", "sqlite:", "file.db"}) {
    auto store = OpenStore(url, dir.path);
    ASSERT_FALSE(store) << url;
    EXPECT_NE(store.error().message.find("unsupported store"), std::string::npos) << url;
  }
}

// The support area keeps each clinic's conversation, screenshots and log entries apart,
// hands an attachment to one message only, and keeps a log entry once per device and hash.
TEST(SqliteStoreTest, TheSupportAreaKeepsClinicsApartAndEntriesOnce) {
  Folder dir;
  auto store = *OpenStore("", dir.path);
  ASSERT_TRUE(store->CreateAccount(SupportTestAccount("acc-a")));
  ASSERT_TRUE(store->CreateAccount(SupportTestAccount("acc-b")));
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);  // bytes of any value
  SupportAttachment shot{"att-1", "", "image/png", 10, "2026-01-02T00:00:00.000Z"};
  ASSERT_TRUE(store->PutSupportAttachment("acc-a", shot, png));
  auto found = store->FindSupportAttachmentData("att-1");
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->second, png);
  EXPECT_EQ((*found)->first, shot);

  auto message = [](std::string id, std::string key, std::vector<SupportAttachment> a) {
    return SupportMessage{std::move(id), "conv-a", "clinic", "Clinic", "inst-1", "hello",
                          "2026-01-02T00:00:00.000Z", std::move(key), std::move(a)};
  };
  // Another clinic cannot see or take it.
  ASSERT_TRUE(store->WithAccount("acc-b", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto theirs, tx.FindSupportAttachment("att-1"));
    EXPECT_FALSE(theirs.has_value());
    EXPECT_FALSE(tx.AddSupportMessage(message("m-b", "", {shot})));
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutSupportConversation(
        {"conv-a", "open", 0, 1, "2026-01-02T00:00:00.000Z", std::nullopt}));
    NV_RETURN_IF_ERROR(tx.AddSupportMessage(message("m-1", "k-1", {shot})));
    // Once sent, the attachment is not the next message's.
    EXPECT_FALSE(tx.AddSupportMessage(message("m-2", "", {shot})));
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    // One message per installation and key.
    EXPECT_FALSE(tx.AddSupportMessage(message("m-3", "k-1", {})));
    NV_ASSIGN_OR_RETURN(auto again, tx.FindSupportMessageByKey("inst-1", "k-1"));
    EXPECT_TRUE(again && again->id == "m-1" && again->attachments.size() == 1);
    NV_ASSIGN_OR_RETURN(auto other, tx.FindSupportMessageByKey("inst-2", "k-1"));
    EXPECT_FALSE(other.has_value());
    for (int i = 0; i < 5; ++i) {
      NV_RETURN_IF_ERROR(tx.AddSupportMessage(message("n-" + std::to_string(i), "", {})));
    }
    NV_ASSIGN_OR_RETURN(auto latest, tx.LatestSupportMessages(3));
    EXPECT_EQ(latest.size(), 3u);
    EXPECT_EQ(latest.front().id, "n-2");  // the newest three, oldest first
    EXPECT_EQ(latest.back().id, "n-4");
    NV_ASSIGN_OR_RETURN(auto all, tx.LatestSupportMessages(500));
    EXPECT_EQ(all.front().id, "m-1");
    EXPECT_EQ(all.front().attachments.size(), 1u);
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-b", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto none, tx.FindSupportConversation());
    EXPECT_FALSE(none.has_value());
    NV_ASSIGN_OR_RETURN(auto messages, tx.LatestSupportMessages(500));
    EXPECT_TRUE(messages.empty());
    return Ok();
  }));
  auto listing = store->ListSupportConversations();
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ(listing->front().account_id, "acc-a");
  EXPECT_EQ(listing->front().conversation.staff_unread, 1);

  // Log entries: once per device and hash, pruned by the time they arrived.
  auto entry = [](std::string device, std::string hash, std::string time, std::string at) {
    return SupportLogEntry{std::move(device), std::move(hash), std::move(time), "info", "app",
                           "m", "{}", std::move(at)};
  };
  ASSERT_TRUE(store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(bool first, tx.AddSupportLogEntry(entry("d1", "h1", "t1", "2026-01-01")));
    NV_ASSIGN_OR_RETURN(bool again, tx.AddSupportLogEntry(entry("d1", "h1", "t1", "2026-02-01")));
    NV_ASSIGN_OR_RETURN(bool device2, tx.AddSupportLogEntry(entry("d2", "h1", "t2", "2026-02-01")));
    EXPECT_TRUE(first);
    EXPECT_FALSE(again);
    EXPECT_TRUE(device2);
    return Ok();
  }));
  EXPECT_EQ(store->SupportLogEntries("acc-a", "", 500)->size(), 2u);
  EXPECT_EQ(store->SupportLogEntries("acc-a", "t1", 500)->size(), 1u);
  EXPECT_EQ(store->SupportLogEntries("acc-b", "", 500)->size(), 0u);
  ASSERT_TRUE(store->WithAccount(
      "acc-a", [&](AccountTx& tx) { return tx.PruneSupportLogEntries("2026-01-15"); }));
  auto left = store->SupportLogEntries("acc-a", "", 500);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().device_id, "d2");
}

struct PlanStep {
  std::int64_t Id = 0, Parent = 0, NotUsed = 0;
  std::string Detail;
  static constexpr std::array<std::string_view, 4> kColumns{"id", "parent", "notused", "detail"};
  auto Fields() { return std::tie(Id, Parent, NotUsed, Detail); }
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
