// The store suite: every test here runs against each backend (see store_suite.h).

#include <gtest/gtest.h>

#include <thread>

#include "cloud/store.h"
#include "cloud/store/testing/store_suite.h"
#include "core/base/files.h"

namespace norvessa::cloud {
namespace {

using testing::StoreSuite;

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

TEST_P(StoreSuite, AnInstallationBelongsToItsAccountOnly) {
  Store* store = &this->store();
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE(store->CreateAccount(MakeAccount("acc-b")));
  ASSERT_TRUE(Enrol(*store, "acc-a", "inst-1", "key-a"));

  EXPECT_TRUE(store->FindInstallation("acc-a", "inst-1")->has_value());
  EXPECT_FALSE(store->FindInstallation("acc-b", "inst-1")->has_value());
  EXPECT_TRUE(store->ListInstallations("acc-b")->empty());
  // The other account may bind the same id to its own key.
  ASSERT_TRUE(Enrol(*store, "acc-b", "inst-1", "key-b"));
  EXPECT_EQ(store->FindInstallation("acc-a", "inst-1")->value().device_public_key, "key-a");
  EXPECT_EQ(store->FindInstallation("acc-b", "inst-1")->value().device_public_key, "key-b");
  // A revocation in one account leaves the other alone.
  ASSERT_TRUE(store->RevokeInstallation("acc-b", "inst-1", "2026-01-03T00:00:00.000Z"));
  EXPECT_FALSE(store->FindInstallation("acc-a", "inst-1")->value().revoked_at.has_value());
  EXPECT_FALSE(store->RevokeInstallation("acc-a", "inst-9", "2026-01-03T00:00:00.000Z"));
}

TEST_P(StoreSuite, AFailedTransactionLeavesNothing) {
  Store* store = &this->store();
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

TEST_P(StoreSuite, ReopenedStoreKeepsItsRowsAndUnknownAccountsAreNamed) {
  ASSERT_TRUE(this->store().CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE(this->store().DisableAccount("acc-a"));
  auto store = Reopen();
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

TEST_P(StoreSuite, BlobsBelongToTheirAccountAndALaterCopyReplaces) {
  Store* store = &this->store();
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

TEST_P(StoreSuite, RowsPageOnTheirStampsPerAccountAndKind) {
  Store* store = &this->store();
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

// A resent document compares byte for byte with the stored one, so the store keeps the
// text exactly: key order, duplicate keys, escapes and spacing included.
TEST_P(StoreSuite, DocumentsComeBackByteForByte) {
  ASSERT_TRUE(store().CreateAccount(MakeAccount("acc-a")));
  const std::string document =
      "{\"updatedAt\":\"2026-01-02T00:00:00.000Z\", \"id\":\"p-1\",\"b\":{\"z\":1,\"a\":2},"
      "\"b\":null,\"name\":\"Yasmine \\u00e9 \u00e9 \u0628\",\"n\":1.50}";
  StoredRow row = Row("patients", "p-1", 1001, "inst-1");
  row.document = document;
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) { return tx.PutRow(row); }));
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto found, tx.FindRow("patients", "p-1"));
    EXPECT_TRUE(found.has_value());
    if (found) {
      EXPECT_EQ(found->document, document);
    }
    NV_ASSIGN_OR_RETURN(auto pulled, tx.RowsAfter("patients", 0, 200, ""));
    EXPECT_EQ(pulled.size(), 1u);
    if (!pulled.empty()) {
      EXPECT_EQ(pulled[0].document, document);
    }
    return Ok();
  }));
}

// Writers of one account, also through a second store opened on the same backing store (as
// a second service would), each read the clock and write it back one higher: with the
// account's lock held for the whole transaction no increment is lost.
TEST_P(StoreSuite, WritersOfOneAccountRunOneAfterAnother) {
  ASSERT_TRUE(store().CreateAccount(MakeAccount("acc-a")));
  auto second = Reopen();
  ASSERT_TRUE(second) << second.error().message;
  constexpr int kThreads = 4, kRounds = 15;
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      Store* through = t % 2 == 0 ? &store() : second->get();
      writers.emplace_back([through, &failures] {
        for (int i = 0; i < kRounds; ++i) {
          Status st = through->WithAccount("acc-a", [](AccountTx& tx) -> Status {
            NV_ASSIGN_OR_RETURN(std::int64_t clock, tx.StampClock());
            std::this_thread::yield();
            return tx.SetStampClock(clock + 1);
          });
          if (!st) ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  ASSERT_TRUE(store().WithAccount("acc-a", [](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(std::int64_t clock, tx.StampClock());
    EXPECT_EQ(clock, kThreads * kRounds);
    return Ok();
  }));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreSuite, ::testing::ValuesIn(testing::StoreBackends()),
                         [](const auto& info) { return info.param; });

TEST(StoreUrlTest, OnlyKnownStoresOpenAndTheUrlIsNotRepeated) {
  Folder dir;
  for (std::string url : {"mysql://clinic:secret-word@db/cloud", "sqlite:", "file.db"}) {
    auto store = OpenStore(url, dir.path);
    ASSERT_FALSE(store) << url;
    EXPECT_NE(store.error().message.find("unsupported store"), std::string::npos) << url;
    EXPECT_EQ(store.error().message.find("secret-word"), std::string::npos) << url;
  }
}

}  // namespace
}  // namespace norvessa::cloud
