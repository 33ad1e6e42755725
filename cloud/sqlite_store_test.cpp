#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cloud/store.h"
#include "core/base/files.h"

namespace norvessa::cloud {
namespace {

struct Folder {
  Folder() : path(*MakePrivateTempDir("nv-cloud-store")) {}
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

Account MakeAccount(std::string id) {
  return Account{std::move(id), "Clinic", std::string(64, 'a'), true, "2026-01-01T00:00:00.000Z"};
}

Status Enrol(Store& store, const std::string& account, const std::string& installation,
             const std::string& key) {
  return store.WithAccount(account, [&](AccountTx& tx) {
    return tx.EnrolInstallation(installation, key, "2026-01-02T00:00:00.000Z");
  });
}

TEST(SqliteStoreTest, AnInstallationBelongsToItsAccountOnly) {
  Folder dir;
  auto store = OpenStore("", dir.path);
  ASSERT_TRUE(store) << store.error().message;
  ASSERT_TRUE((*store)->CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE((*store)->CreateAccount(MakeAccount("acc-b")));
  ASSERT_TRUE(Enrol(**store, "acc-a", "inst-1", "key-a"));

  EXPECT_TRUE((*store)->FindInstallation("acc-a", "inst-1")->has_value());
  EXPECT_FALSE((*store)->FindInstallation("acc-b", "inst-1")->has_value());
  EXPECT_TRUE((*store)->ListInstallations("acc-b")->empty());
  // The other account may bind the same id to its own key.
  ASSERT_TRUE(Enrol(**store, "acc-b", "inst-1", "key-b"));
  EXPECT_EQ((*store)->FindInstallation("acc-a", "inst-1")->value().device_public_key, "key-a");
  EXPECT_EQ((*store)->FindInstallation("acc-b", "inst-1")->value().device_public_key, "key-b");
  // A revocation in one account leaves the other alone.
  ASSERT_TRUE((*store)->RevokeInstallation("acc-b", "inst-1", "2026-01-03T00:00:00.000Z"));
  EXPECT_FALSE((*store)->FindInstallation("acc-a", "inst-1")->value().revoked_at.has_value());
  EXPECT_FALSE((*store)->RevokeInstallation("acc-a", "inst-9", "2026-01-03T00:00:00.000Z"));
}

TEST(SqliteStoreTest, AFailedTransactionLeavesNothing) {
  Folder dir;
  auto store = *OpenStore("", dir.path);
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  Status st = store->WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.EnrolInstallation("inst-1", "key", "2026-01-02T00:00:00.000Z"));
    return Failf("later step failed");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "later step failed");
  EXPECT_FALSE(store->FindInstallation("acc-a", "inst-1")->has_value());
  // A second enrolment of one id fails; the first stays.
  ASSERT_TRUE(Enrol(*store, "acc-a", "inst-1", "key-1"));
  EXPECT_FALSE(Enrol(*store, "acc-a", "inst-1", "key-2"));
  EXPECT_EQ(store->FindInstallation("acc-a", "inst-1")->value().device_public_key, "key-1");
}

TEST(SqliteStoreTest, ReopenedStoreKeepsItsRowsAndUnknownAccountsAreNamed) {
  Folder dir;
  {
    auto store = *OpenStore("sqlite:kept.db", dir.path);
    ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
    ASSERT_TRUE(store->DisableAccount("acc-a"));
  }
  auto store = OpenStore("sqlite:kept.db", dir.path);
  ASSERT_TRUE(store) << store.error().message;
  auto account = (*store)->FindAccount("acc-a");
  ASSERT_TRUE(account && account->has_value());
  EXPECT_FALSE((*account)->active);
  EXPECT_FALSE((*store)->FindAccount("acc-x")->has_value());
  auto missing = (*store)->SetApiKeyHash("acc-x", "h");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no account acc-x");
  EXPECT_FALSE((*store)->DisableAccount("acc-x"));
}

TEST(SqliteStoreTest, BlobsBelongToTheirAccountAndALaterCopyReplaces) {
  Folder dir;
  auto store = *OpenStore("", dir.path);
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-b")));
  EXPECT_FALSE(*store->HasBlobs("acc-a"));
  ASSERT_TRUE(store->PutBlob("acc-a", "u-1", "first", "2026-01-02T00:00:00.000Z"));
  ASSERT_TRUE(store->PutBlob("acc-a", "u-1", "second", "2026-01-03T00:00:00.000Z"));
  EXPECT_EQ(store->GetBlob("acc-a", "u-1")->value_or(""), "second");
  EXPECT_FALSE(store->GetBlob("acc-b", "u-1")->has_value());
  EXPECT_TRUE(*store->HasBlobs("acc-a"));
  EXPECT_FALSE(*store->HasBlobs("acc-b"));
  // No blob without its account.
  EXPECT_FALSE(store->PutBlob("acc-x", "u-1", "x", "2026-01-02T00:00:00.000Z"));
}

StoredRow Row(std::string kind, std::string id, std::int64_t stamp, std::string origin) {
  return StoredRow{std::move(kind), std::move(id),     "2026-01-02T00:00:00.000Z",
                   stamp,           std::move(origin), "{\"id\":\"x\"}"};
}

std::vector<std::string> Ids(const std::vector<StoredRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

TEST(SqliteStoreTest, RowsPageOnTheirStampsPerAccountAndKind) {
  Folder dir;
  auto store = *OpenStore("", dir.path);
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-b")));
  ASSERT_TRUE(store->WithAccount("acc-a", [](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-2", 1002, "inst-1")));
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-1", 1001, "inst-2")));
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-3", 1003, "inst-2")));
    NV_RETURN_IF_ERROR(tx.PutRow(Row("invoices", "p-1", 1001, "inst-2")));
    return tx.SetStampClock(1003);
  }));
  ASSERT_TRUE(store->WithAccount(
      "acc-b", [](AccountTx& tx) { return tx.PutRow(Row("patients", "p-9", 1000, "inst-1")); }));
  ASSERT_TRUE(store->WithAccount("acc-a", [](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto all, tx.RowsAfter("patients", 0, 200, ""));
    EXPECT_EQ(Ids(all), (std::vector<std::string>{"p-1", "p-2", "p-3"}));
    NV_ASSIGN_OR_RETURN(auto page, tx.RowsAfter("patients", 1001, 1, ""));
    EXPECT_EQ(Ids(page), std::vector<std::string>{"p-2"});
    NV_ASSIGN_OR_RETURN(auto not_own, tx.RowsAfter("patients", 0, 200, "inst-2"));
    EXPECT_EQ(Ids(not_own), std::vector<std::string>{"p-2"});
    // A new version replaces the stored one and moves to its new stamp.
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-1", 1004, "inst-1")));
    NV_ASSIGN_OR_RETURN(auto after, tx.RowsAfter("patients", 1003, 200, ""));
    EXPECT_EQ(Ids(after), std::vector<std::string>{"p-1"});
    NV_ASSIGN_OR_RETURN(auto clock, tx.StampClock());
    EXPECT_EQ(clock, 1003);
    NV_ASSIGN_OR_RETURN(auto found, tx.FindRow("invoices", "p-1"));
    EXPECT_TRUE(found.has_value() && found->stamp == 1001);
    return Ok();
  }));
  ASSERT_TRUE(store->WithAccount("acc-b", [](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto all, tx.RowsAfter("patients", 0, 200, ""));
    EXPECT_EQ(Ids(all), std::vector<std::string>{"p-9"});
    NV_ASSIGN_OR_RETURN(auto other, tx.FindRow("patients", "p-1"));
    EXPECT_FALSE(other.has_value());
    NV_ASSIGN_OR_RETURN(auto clock, tx.StampClock());
    EXPECT_EQ(clock, 0);
    return Ok();
  }));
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
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-b")));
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

}  // namespace
}  // namespace norvessa::cloud
