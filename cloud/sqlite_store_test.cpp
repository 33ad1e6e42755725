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

TEST(SqliteStoreTest, OnlySqliteStoresOpen) {
  Folder dir;
  for (std::string url : {"postgres://db/cloud", "sqlite:", "file.db"}) {
    auto store = OpenStore(url, dir.path);
    ASSERT_FALSE(store) << url;
    EXPECT_NE(store.error().message.find("unsupported store"), std::string::npos) << url;
  }
}

}  // namespace
}  // namespace norvessa::cloud
