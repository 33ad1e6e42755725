/*
 * Runs the protectors against real files in a private temporary folder. Most tests seal a text
 * with one protector and open it with another that differs in folder, uid or blob bytes, so what
 * the two share is only what lies on disk. Others look at the key file itself, race several
 * threads to create it, or redirect the environment variables that locate the folder. The fake
 * protector is tested for its round trip, its failure switches and its call count.
 */
#include "core/protect/protect.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/testing/file_mode.h"

namespace norvessa::protect {
namespace {
namespace fs = std::filesystem;

using norvessa::testing::ModeOf;

class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakePrivateTempDir("nv-protect-test").value(); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ProtectTest, RoundTripsAnyLengthIncludingEmpty) {
  UserKeyProtector p(root_ / "cfg", 1000);
  // Zero bytes and 0xff bytes are included because the text is binary: it must not end at a NUL or
  // change with the sign of char.
  for (std::string plain :
       {std::string(), std::string("k"), std::string(32, '\0'), std::string(5000, '\xff')}) {
    auto blob = p.Protect(plain);
    ASSERT_TRUE(blob) << blob.error().message;
    // Version byte, nonce and tag add 1 + 12 + 16 = 29 bytes, so the empty text gives 29 and the
    // longest one here 5029.
    EXPECT_EQ(blob->size(), plain.size() + 29);
    EXPECT_EQ(static_cast<unsigned char>((*blob)[0]), kBlobVersion);
    auto back = p.Unprotect(*blob);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, plain);
  }
}

TEST_F(ProtectTest, MasterKeyIsPrivateAndStableAcrossInstances) {
  // Neither folder level exists yet, so the first Protect has to create both.
  fs::path cfg = root_ / "config" / "norvessa";
  auto blob = UserKeyProtector(cfg, 1000).Protect("secret");
  ASSERT_TRUE(blob);
  EXPECT_EQ(ModeOf(cfg), 0700u);
  EXPECT_EQ(ModeOf(cfg / kMasterKeyFileName), 0600u);
  EXPECT_EQ(ReadFile(cfg / kMasterKeyFileName)->size(), 32u);
  EXPECT_EQ(UserKeyProtector(cfg, 1000).Unprotect(*blob).value(), "secret");
}

TEST_F(ProtectTest, BlobOfAnotherUserOrKeyDoesNotOpen) {
  auto blob = UserKeyProtector(root_ / "a", 1000).Protect("secret").value();
  ASSERT_TRUE(UserKeyProtector(root_ / "b", 1000).Protect("x"));  // b gets its own key

  struct Case {
    const char* name;
    UserKeyProtector opener;
  } cases[] = {
      {"other uid, same key", UserKeyProtector(root_ / "a", 1001)},
      {"same uid, other key", UserKeyProtector(root_ / "b", 1000)},
  };
  for (auto& c : cases) {
    auto r = c.opener.Unprotect(blob);
    ASSERT_FALSE(r) << c.name;
    // Both cases end in the same failed tag comparison, so they share one message.
    EXPECT_NE(r.error().message.find("another user"), std::string::npos) << r.error().message;
  }
  // A user with no key at all is told so, and no key is made for them by trying.
  auto none = UserKeyProtector(root_ / "c", 1000).Unprotect(blob);
  ASSERT_FALSE(none);
  EXPECT_FALSE(fs::exists(root_ / "c"));
}

// Each damaged form must be refused, whichever check catches it. 28 bytes is one short of the
// smallest blob. The one with a truncated tag is still long enough, so it gets as far as the tag
// comparison and fails there.
TEST_F(ProtectTest, DamagedBlobsFail) {
  UserKeyProtector p(root_ / "cfg", 1000);
  std::string blob = p.Protect("payload").value();
  std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"too short", blob.substr(0, 28)},
      {"unknown version", std::string(1, '\x02') + blob.substr(1)},
      {"truncated tag", blob.substr(0, blob.size() - 1)},
  };
  // "payload" makes a blob of 7 + 29 = 36 bytes, and each gets its lowest bit flipped in turn. At
  // index 0 the version turns from 1 into 0 and is refused as unsupported; the other positions
  // fail authentication.
  for (size_t i = 0; i < blob.size(); ++i) {
    std::string flipped = blob;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    cases.emplace_back("flipped bit", flipped);
  }
  for (auto& [name, bytes] : cases) {
    EXPECT_FALSE(p.Unprotect(bytes)) << name;
  }
}

TEST_F(ProtectTest, DamagedMasterKeyFails) {
  fs::path cfg = root_ / "cfg";
  ASSERT_TRUE(EnsureDir(cfg));
  // Five bytes where 32 are needed. The folder is made by hand first, because no protector has run
  // yet.
  ASSERT_TRUE(WriteFileAtomic(cfg / kMasterKeyFileName, "short", 0600));
  auto r = UserKeyProtector(cfg, 1000).Protect("x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("damaged"), std::string::npos);
  EXPECT_EQ(ReadFile(cfg / kMasterKeyFileName).value(), "short");  // never replaced
}

TEST_F(ProtectTest, ConcurrentFirstUsesAgreeOnOneKey) {
  fs::path cfg = root_ / "cfg";
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> blobs(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // `i` is captured by value since the loop goes on changing it. Each thread has its own
    // protector, so only the key file can make them agree.
    threads.emplace_back([&, i] { blobs[i] = UserKeyProtector(cfg, 1000).Protect("v").value(); });
  }
  for (auto& t : threads) t.join();
  // If two threads had used different keys, at least one blob would fail to open with the key left
  // on disk.
  for (auto& b : blobs) EXPECT_EQ(UserKeyProtector(cfg, 1000).Unprotect(b).value(), "v");
}

// Restores an environment variable when the scope ends, also when an assertion leaves the test
// early. `had_` keeps a variable that was unset apart from one that was empty. The name is held as
// a pointer and must outlive the guard.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    if (v != nullptr) old_ = v;
    had_ = v != nullptr;
  }
  ~EnvGuard() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST_F(ProtectTest, CurrentUserKeepsItsKeyUnderTheConfigFolder) {
  // The guards come before the first setenv, so they record the values from outside the test.
  EnvGuard home("HOME"), xdg("XDG_CONFIG_HOME");
  ::setenv("HOME", (root_ / "home").c_str(), 1);

  ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
  EXPECT_EQ(UserConfigDir().value(), root_ / "xdg" / "norvessa");
  auto blob = CurrentUser().Protect("k").value();
  EXPECT_TRUE(fs::exists(root_ / "xdg" / "norvessa" / kMasterKeyFileName));
  EXPECT_EQ(CurrentUser().Unprotect(blob).value(), "k");

  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say; HOME's .config is used.
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(UserConfigDir().value(), root_ / "home" / ".config" / "norvessa");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(UserConfigDir().value(), root_ / "home" / ".config" / "norvessa");
  // Nothing was protected under the HOME folder, so no key is found there and the call fails
  // without creating one.
  EXPECT_FALSE(CurrentUser().Unprotect(blob));  // another master key
}

TEST(FakeProtectorTest, RoundTripsAndFailsOnRequest) {
  FakeProtector f;
  auto blob = f.Protect("abc").value();
  EXPECT_NE(blob, "abc");
  EXPECT_EQ(f.Unprotect(blob).value(), "abc");
  EXPECT_FALSE(f.Unprotect("abc"));
  f.set_fail_protect(true);
  EXPECT_FALSE(f.Protect("abc"));
  f.set_fail_unprotect(true);
  EXPECT_FALSE(f.Unprotect(blob));
  // One successful and one failed Protect make 2; the Unprotect calls are not counted.
  EXPECT_EQ(f.protect_calls(), 2);
}

}  // namespace
}  // namespace norvessa::protect
