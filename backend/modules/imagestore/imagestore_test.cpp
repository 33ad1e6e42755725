#include "modules/imagestore/imagestore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/base/testing/file_mode.h"
#include "core/security/security.h"

namespace norvessa::imagestore {
namespace {

namespace fs = std::filesystem;
using norvessa::testing::ModeOf;

std::string Slurp(const fs::path& p) { return ReadFile(p).value_or("<unreadable>"); }

// Every file below `root`, name and bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Slurp(e.path());
  }
  return out;
}

class ImageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("imagestore-test");
    ASSERT_TRUE(dir);
    root_ = *dir;
    data_ = root_ / "data";
    ASSERT_TRUE(EnsureDir(data_, 0700));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, data_;
  protect::FakeProtector protector_;
};

TEST_F(ImageStoreTest, AFreshFolderGetsItsKeyAtTheFirstReadWhichThenFindsNoFile) {
  ImageStore store(data_, protector_);
  auto read = store.ReadAndDecryptLocalImage("missing.png");
  ASSERT_FALSE(read);
  EXPECT_TRUE(IsNotFound(read.error())) << read.error().message;
  ASSERT_TRUE(fs::exists(data_ / kKeyFileName));
  EXPECT_EQ(ModeOf(data_ / kKeyFileName), 0600u);
  auto key = protector_.Unprotect(Slurp(data_ / kKeyFileName));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), kKeySize);
}

TEST_F(ImageStoreTest, StoredFilesAreSealedFreshEachTimeAndReadBack) {
  ImageStore store(data_, protector_);
  const std::string image = RandomBytes(1000);
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("a.png", image));
  const std::string first = Slurp(data_ / "images" / "a.png");
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("b.png", image));
  const std::string second = Slurp(data_ / "images" / "b.png");
  EXPECT_EQ(first.size(), image.size() + kSealOverhead);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find(image.substr(0, 64)), std::string::npos);
  EXPECT_EQ(store.ReadAndDecryptLocalImage("a.png"), image);
  EXPECT_EQ(store.ReadAndDecryptLocalImage("b.png"), image);
  EXPECT_EQ(ModeOf(data_ / "images"), 0755u);
  EXPECT_EQ(ModeOf(data_ / "images" / "a.png"), 0600u);
  // A second store over the same folder (the next start) reads them too.
  ImageStore again(data_, protector_);
  EXPECT_EQ(again.ReadAndDecryptLocalImage("b.png"), image);
}

TEST_F(ImageStoreTest, DamagedFilesFailToOpen) {
  ImageStore store(data_, protector_);
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("x.png", "some image bytes"));
  const fs::path file = data_ / "images" / "x.png";
  const std::string good = Slurp(file);
  struct Case {
    std::string label;
    std::string content;
    std::string error;
  };
  std::string flipped = good;
  flipped[20] ^= 0x01;
  const std::vector<Case> cases = {
      {"truncated to 11 bytes", good.substr(0, 11), "ciphertext is too short"},
      {"one byte flipped", flipped, std::string(security::kAuthFailedText)},
      {"empty", "", "ciphertext is too short"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileAtomic(file, c.content, 0600));
    auto read = store.ReadAndDecryptLocalImage("x.png");
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.error().message, c.error) << c.label;
  }
}

TEST_F(ImageStoreTest, UnsafeNamesNeverReachTheDisk) {
  ImageStore store(data_, protector_);
  ASSERT_TRUE(store.LoadOrCreateImagesKey());
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("kept.png", "kept"));
  ASSERT_TRUE(WriteFileAtomic(data_ / "outside.png", "outside", 0600));
  const auto before = Tree(root_);
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("../outside.png"),
        std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
    auto read = store.ReadAndDecryptLocalImage(name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, kUnsafeNameText);
    auto write = store.EncryptAndWriteLocalImage(name, "x");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().message, kUnsafeNameText);
    EXPECT_FALSE(store.ImagePath(name));
  }
  EXPECT_EQ(Tree(root_), before);
}

TEST_F(ImageStoreTest, AKeyFileOfAnotherUserIsAnErrorAndIsKept) {
  protect::UserKeyProtector other(root_ / "other-config", ::getuid() + 1);
  protect::UserKeyProtector mine(root_ / "my-config", ::getuid());
  ASSERT_TRUE(security::LoadOrCreateKey(data_ / kKeyFileName, kKeySize, other));
  const std::string theirs = Slurp(data_ / kKeyFileName);

  ImageStore store(data_, mine);
  auto key = store.LoadOrCreateImagesKey();
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().message.starts_with("failed to unprotect key: ")) << key.error().message;
  auto write = store.EncryptAndWriteLocalImage("a.png", "x");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().message, key.error().message);
  EXPECT_EQ(Slurp(data_ / kKeyFileName), theirs);
  EXPECT_FALSE(fs::exists(data_ / "images" / "a.png"));
}

TEST_F(ImageStoreTest, AFailedLoadIsTriedAgainAtTheNextUse) {
  ImageStore store(data_, protector_);
  ASSERT_TRUE(ImageStore(data_, protector_).LoadOrCreateImagesKey());
  protector_.set_fail_unprotect(true);
  EXPECT_FALSE(store.EncryptAndWriteLocalImage("a.png", "bytes"));
  protector_.set_fail_unprotect(false);
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("a.png", "bytes"));
  EXPECT_EQ(store.ReadAndDecryptLocalImage("a.png"), "bytes");
}

TEST_F(ImageStoreTest, AKeyThatIsNot32BytesIsRefused) {
  ASSERT_TRUE(WriteFileAtomic(data_ / kKeyFileName, *protector_.Protect(RandomBytes(16)), 0600));
  ImageStore store(data_, protector_);
  auto key = store.LoadOrCreateImagesKey();
  ASSERT_FALSE(key);
  EXPECT_NE(key.error().message.find("is 16 bytes, not 32"), std::string::npos)
      << key.error().message;
}

TEST_F(ImageStoreTest, TwoStoresCreatingTheKeyAtOnceAgreeOnIt) {
  for (int round = 0; round < 20; ++round) {
    const fs::path dir = root_ / ("round" + std::to_string(round));
    ASSERT_TRUE(EnsureDir(dir, 0700));
    ImageStore a(dir, protector_), b(dir, protector_);
    std::latch go(2);
    Result<std::string> ka, kb;
    std::jthread ta([&] {
      go.arrive_and_wait();
      ka = a.LoadOrCreateImagesKey();
    });
    std::jthread tb([&] {
      go.arrive_and_wait();
      kb = b.LoadOrCreateImagesKey();
    });
    ta.join();
    tb.join();
    ASSERT_TRUE(ka && kb);
    ASSERT_EQ(*ka, *kb) << "round " << round;
    EXPECT_EQ(ImageStore(dir, protector_).LoadOrCreateImagesKey(), *ka);
  }
}

TEST_F(ImageStoreTest, AFailedWriteLeavesTheOldImageReadable) {
  ImageStore store(data_, protector_);
  const std::string old_image = "the old image";
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("a.png", old_image));
  // Writes beyond 4 KiB fail (EFBIG) while the limit holds.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status st = store.EncryptAndWriteLocalImage("a.png", std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(st);
  EXPECT_EQ(store.ReadAndDecryptLocalImage("a.png"), old_image);
}

class RecoveryTest : public ImageStoreTest {
 protected:
  // Another station's images key, wrapped under the account into root_/wrapped.key.
  void WrapAnotherStationsKey() {
    const fs::path source = root_ / "source";
    ASSERT_TRUE(EnsureDir(source, 0700));
    ImageStore donor(source, protector_);
    auto wrapped = donor.BuildImagesRecoveryKeyBytes(account_, api_key_);
    ASSERT_TRUE(wrapped);
    ASSERT_TRUE(WriteFileAtomic(root_ / "wrapped.key", *wrapped, 0600));
  }

  const std::string account_ = "acc-123";
  const std::string api_key_ = "api-key-456";
};

TEST_F(RecoveryTest, WrappingNeedsBothCredentialsAndMakesNoKeyWithoutThem) {
  ImageStore store(data_, protector_);
  for (auto [account, api] : {std::pair{"", "k"}, std::pair{"a", ""}, std::pair{"", ""}}) {
    auto wrapped = store.BuildImagesRecoveryKeyBytes(account, api);
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().message, kCredentialsRequiredText);
  }
  EXPECT_FALSE(fs::exists(data_ / kKeyFileName));
}

TEST_F(RecoveryTest, AnotherStationOfTheAccountAdoptsTheKeyAndReadsTheImages) {
  ImageStore first(data_, protector_);
  ASSERT_TRUE(first.EncryptAndWriteLocalImage("photo.png", "the photo"));
  auto wrapped = first.BuildImagesRecoveryKeyBytes(account_, api_key_);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->size(), 60u);
  ASSERT_TRUE(WriteFileAtomic(root_ / "wrapped.key", *wrapped, 0600));

  const fs::path other = root_ / "other";
  ASSERT_TRUE(EnsureDir(other, 0700));
  protect::FakeProtector other_user;
  ImageStore second(other, other_user);
  ASSERT_TRUE(second.LoadOrCreateImagesKey());  // its own key first
  ASSERT_TRUE(second.RecoverImagesKeyFromWrapped(root_ / "wrapped.key", account_, api_key_));
  EXPECT_EQ(second.LoadOrCreateImagesKey(), first.LoadOrCreateImagesKey().value());
  EXPECT_EQ(other_user.Unprotect(Slurp(other / kKeyFileName)),
            first.LoadOrCreateImagesKey().value());
  EXPECT_EQ(ModeOf(other / kKeyFileName), 0600u);
  ASSERT_TRUE(EnsureDir(other / "images", 0755));
  fs::copy_file(data_ / "images" / "photo.png", other / "images" / "photo.png");
  EXPECT_EQ(second.ReadAndDecryptLocalImage("photo.png"), "the photo");
}

TEST_F(RecoveryTest, WrongOrSwappedCredentialsFailAndKeepTheKeyFile) {
  ImageStore first(data_, protector_);
  auto wrapped = first.BuildImagesRecoveryKeyBytes(account_, api_key_);
  ASSERT_TRUE(wrapped);
  ASSERT_TRUE(WriteFileAtomic(root_ / "wrapped.key", *wrapped, 0600));
  const fs::path other = root_ / "other";
  ASSERT_TRUE(EnsureDir(other, 0700));
  ImageStore second(other, protector_);
  auto own = second.LoadOrCreateImagesKey();
  ASSERT_TRUE(own);
  const std::string key_file = Slurp(other / kKeyFileName);

  struct Case {
    std::string account, api;
  };
  for (const auto& c : {Case{account_, "wrong"}, Case{api_key_, account_}}) {
    Status st = second.RecoverImagesKeyFromWrapped(root_ / "wrapped.key", c.account, c.api);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message,
              "failed to unwrap the images recovery key -- wrong account credentials, or this "
              "file doesn't match: " +
                  std::string(security::kAuthFailedText));
    EXPECT_EQ(Slurp(other / kKeyFileName), key_file);
    EXPECT_EQ(second.LoadOrCreateImagesKey(), own.value());
  }
  Status missing = second.RecoverImagesKeyFromWrapped(root_ / "nothing", account_, api_key_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("failed to read the images recovery key file: "));

  protector_.set_fail_protect(true);
  Status unprotectable =
      second.RecoverImagesKeyFromWrapped(root_ / "wrapped.key", account_, api_key_);
  protector_.set_fail_protect(false);
  ASSERT_FALSE(unprotectable);
  EXPECT_EQ(unprotectable.error().message,
            "failed to protect the recovered images key for this device: failed to protect data "
            "for this user: fake protection failure");
  EXPECT_EQ(Slurp(other / kKeyFileName), key_file);
}

// The store keeps the key it loaded; a recovery replaces that copy too, so what is
// written after it is under the recovered key, which the next start reads from the file.
TEST_F(RecoveryTest, ARecoveryTakesEffectAtOnceForTheStoresUsers) {
  ASSERT_NO_FATAL_FAILURE(WrapAnotherStationsKey());

  ImageStore store(data_, protector_);
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("before.png", "before"));
  ASSERT_TRUE(store.RecoverImagesKeyFromWrapped(root_ / "wrapped.key", account_, api_key_));
  ASSERT_TRUE(store.EncryptAndWriteLocalImage("after.png", "after"));
  EXPECT_FALSE(store.ReadAndDecryptLocalImage("before.png"));

  ImageStore next_start(data_, protector_);
  EXPECT_EQ(next_start.ReadAndDecryptLocalImage("after.png"), "after");
}

// Uploads keep coming while a recovery replaces the key: every image that was not yet in
// place when the recovery returned is readable under the recovered key, however its seal
// and its write fell around the change.
TEST_F(RecoveryTest, UploadsRacingARecoveryLeaveNoImageUnderTheOldKeyOnceTheNewOneIsInForce) {
  ASSERT_NO_FATAL_FAILURE(WrapAnotherStationsKey());
  const std::string image(64 << 10, 'x');

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path dir = root_ / ("station" + std::to_string(round));
    ASSERT_TRUE(EnsureDir(dir, 0700));
    ImageStore store(dir, protector_);
    ASSERT_TRUE(store.LoadOrCreateImagesKey());

    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    {
      std::vector<std::jthread> uploads;
      for (int t = 0; t < 3; ++t) {
        uploads.emplace_back([&] {
          while (!stop) {
            const std::string name = "u" + std::to_string(next++) + ".png";
            if (!store.EncryptAndWriteLocalImage(name, image)) ++failures;
          }
        });
      }
      while (next < 12) std::this_thread::yield();
      const Status recovered =
          store.RecoverImagesKeyFromWrapped(root_ / "wrapped.key", account_, api_key_);
      std::set<std::string> in_place;
      for (const auto& e : fs::directory_iterator(dir / kImagesFolderName)) {
        in_place.insert(e.path().filename().string());
      }
      const int at = next;
      while (next < at + 12) std::this_thread::yield();
      stop = true;
      uploads.clear();

      ASSERT_TRUE(recovered) << recovered.error().message;
      EXPECT_EQ(failures, 0);
      ImageStore next_start(dir, protector_);
      int checked = 0;
      for (const auto& e : fs::directory_iterator(dir / kImagesFolderName)) {
        const std::string name = e.path().filename().string();
        if (in_place.contains(name)) continue;
        ++checked;
        EXPECT_EQ(next_start.ReadAndDecryptLocalImage(name), image) << name;
      }
      EXPECT_GT(checked, 0);
    }
  }
}

}  // namespace
}  // namespace norvessa::imagestore
