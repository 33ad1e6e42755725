/*
 * Exercises CredentialsProvider on top of a real StorageService in a throwaway folder: an account
 * id and an API key go in through SetAccountCredentials, or straight through SetSecret, and come
 * back from Get together with an installation id. The fixture owns the folder and one fake
 * protector, and Store() reopens that same folder on each call, so what one provider stored
 * reaches the next through the files. Refusals are checked twice, by their error text and by what
 * the store still holds afterwards.
 */
#include "modules/storage/credentials.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/base/files.h"

namespace norvessa::storage {
namespace {
namespace fs = std::filesystem;

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakePrivateTempDir("nv-credentials-test").value(); }
  void TearDown() override { fs::remove_all(root_); }

  // A store as a new process would open it: same folder, same protector.
  std::shared_ptr<StorageService> Store() {
    // The first call in a test creates the key file through protector_; later calls unprotect that
    // file with the same object and so can read secrets sealed earlier.
    auto s = NewStorageService(root_ / "storage", protector_);
    EXPECT_TRUE(s) << s.error().message;
    return std::shared_ptr<StorageService>(std::move(*s));
  }

  fs::path root_;
  protect::FakeProtector protector_;
};

TEST_F(CredentialsTest, MissingAccountIdOrApiKeyFailsWithTheOneText) {
  struct Case {
    std::string account_id, api_key;
  };
  for (const Case& c : {Case{"", ""}, Case{"acc-1", ""}, Case{"", "key-1"}}) {
    auto store = Store();
    // The rounds share one folder, so the secrets of the round before are still on disk. Without
    // the clear, the third case would find acc-1 beside its own key-1 and Get would succeed.
    ASSERT_TRUE(store->ClearSecrets());
    if (!c.account_id.empty()) {
      ASSERT_TRUE(store->SetSecret(kAccountIdSecret, c.account_id));
    }
    if (!c.api_key.empty()) {
      ASSERT_TRUE(store->SetSecret(kApiKeySecret, c.api_key));
    }
    CredentialsProvider provider(store);
    auto got = provider.Get();
    ASSERT_FALSE(got) << c.account_id << "/" << c.api_key;
    EXPECT_EQ(got.error().message, "account credentials are missing");
    EXPECT_TRUE(IsCredentialsMissing(got.error()));
    // A missing half is an ordinary false here, not an error.
    EXPECT_FALSE(provider.HasAccountCredentials().value());
  }
}

TEST_F(CredentialsTest, SetThenGetReturnsTrimmedValuesAndAnInstallationId) {
  CredentialsProvider provider(Store());
  ASSERT_TRUE(provider.SetAccountCredentials("  acc-1 ", "\tkey-1\n"));
  EXPECT_TRUE(provider.HasAccountCredentials().value());
  auto got = provider.Get();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->AccountID, "acc-1");
  EXPECT_EQ(got->APIKey, "key-1");
  // 36 characters is the text form of a UUID, 8-4-4-4-12 with four hyphens; index 14 (8 + 1 + 4 +
  // 1) opens the third group, which starts with the version digit.
  EXPECT_EQ(got->InstallationID.size(), 36u);
  EXPECT_EQ(got->InstallationID[14], '7');  // version 7
}

TEST_F(CredentialsTest, SetRefusesAnEmptyValueAndKeepsWhatWasStored) {
  CredentialsProvider provider(Store());
  ASSERT_TRUE(provider.SetAccountCredentials("acc-1", "key-1"));
  // Each pair has one usable half, and blanks count as empty. The reads after the loop show that
  // the usable half was not written either, so a refusal does not mix a new id with an old key.
  for (auto [id, key] : {std::pair{"acc-2", "  "}, std::pair{"", "key-2"}}) {
    auto st = provider.SetAccountCredentials(id, key);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, kCredentialsRequiredText);
  }
  EXPECT_EQ(provider.Get()->AccountID, "acc-1");
  EXPECT_EQ(provider.Get()->APIKey, "key-1");
}

// What a check signs with before anything is kept: trimmed, with this station's
// installation id, and the stored credentials untouched.
TEST_F(CredentialsTest, ACandidateIsTrimmedCarriesTheInstallationIdAndKeepsNothing) {
  CredentialsProvider provider(Store());
  ASSERT_TRUE(provider.SetAccountCredentials("acc-1", "key-1"));
  auto candidate = provider.Candidate(" acc-2\t", " key-2 ");
  ASSERT_TRUE(candidate) << candidate.error().message;
  EXPECT_EQ(candidate->AccountID, "acc-2");
  EXPECT_EQ(candidate->APIKey, "key-2");
  EXPECT_EQ(candidate->InstallationID, provider.InstallationID().value());
  EXPECT_EQ(provider.Get()->AccountID, "acc-1");
  EXPECT_EQ(provider.Get()->APIKey, "key-1");
  for (auto [id, key] : {std::pair{"acc-2", " "}, std::pair{"", "key-2"}}) {
    auto refused = provider.Candidate(id, key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kCredentialsRequiredText);
  }
}

TEST_F(CredentialsTest, InstallationIdIsDrawnOnceAndKeptAcrossANewProvider) {
  std::string first;
  {
    CredentialsProvider provider(Store());
    first = provider.InstallationID().value();
    EXPECT_EQ(provider.InstallationID().value(), first);
  }
  CredentialsProvider later(Store());
  EXPECT_EQ(later.InstallationID().value(), first);
  ASSERT_TRUE(later.SetAccountCredentials("acc-1", "key-1"));
  EXPECT_EQ(later.Get()->InstallationID, first);
  // The id lies in the store as a secret like the others, so a store opened afterwards can read it
  // without a provider.
  EXPECT_EQ(Store()->GetSecret(kInstallationIdSecret).value(), first);
}

TEST_F(CredentialsTest, ConcurrentFirstUsesAgreeOnOneInstallationId) {
  CredentialsProvider provider(Store());
  std::vector<std::string> ids(8);
  {
    // A jthread joins in its destructor, so closing this scope waits for the eight threads and ids
    // is complete when it is read below.
    std::vector<std::jthread> threads;
    for (auto& id : ids) {
      // A failed call leaves an empty string: beside real ids it makes the set larger than one,
      // and if all eight fail the last check catches it.
      threads.emplace_back([&] { id = provider.InstallationID().value_or(""); });
    }
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_FALSE(ids[0].empty());
}

}  // namespace
}  // namespace norvessa::storage
