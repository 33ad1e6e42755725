/*
 * Checks the helpers by calling them as other code would: sealing under a key, protection for the
 * user, key files, wrapping keys and password strings. Error texts are compared whole or by their
 * opening words, so rewording one in the implementation fails here. The key file tests share a
 * fixture that gives each of them its own temporary folder. A fake protector takes the place of
 * the default one where a protection failure has to be forced.
 */
#include "core/security/security.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/security/base64.h"

namespace norvessa::security {
namespace {
namespace fs = std::filesystem;

const std::string kKey32(32, 'k');

TEST(SealTest, RoundTripsForEveryKeySize) {
  for (size_t key_size : {16u, 24u, 32u}) {
    std::string key = RandomBytes(key_size);
    // The empty text must seal too, and the run of zero bytes shows that lengths come from the
    // string and not from a terminator.
    for (std::string plain : {std::string(), std::string("x"), std::string(1000, '\0')}) {
      auto sealed = EncryptBytes(key, plain);
      ASSERT_TRUE(sealed) << sealed.error().message;
      // 28 is the 12-byte nonce plus the 16-byte tag, so the empty text seals to exactly 28 bytes
      // and 1000 bytes to 1028.
      EXPECT_EQ(sealed->size(), plain.size() + 28);
      EXPECT_EQ(DecryptBytes(key, *sealed).value(), plain);
    }
  }
}

TEST(SealTest, RefusesOtherKeySizes) {
  for (size_t key_size : {0u, 15u, 31u, 33u}) {
    std::string key(key_size, 'k');
    EXPECT_FALSE(EncryptBytes(key, "x")) << key_size;
    EXPECT_FALSE(DecryptBytes(key, std::string(40, 'x'))) << key_size;
  }
}

TEST(SealTest, ShortAndTamperedInputsFail) {
  std::string sealed = EncryptBytes(kKey32, "payload").value();
  // 11 bytes cannot hold even the nonce, which has an error text of its own.
  auto short_err = DecryptBytes(kKey32, std::string(11, 'x'));
  ASSERT_FALSE(short_err);
  EXPECT_EQ(short_err.error().message, "ciphertext is too short");
  // From 12 bytes on the nonce is whole, so the failure is one of authentication: 12 leaves
  // nothing after the nonce, 20 leaves 8 bytes, and 27 leaves 15, one less than a tag.
  for (size_t n : {12u, 20u, 27u}) {
    auto r = DecryptBytes(kKey32, sealed.substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().message, kAuthFailedText) << n;
  }
  // Flips each bit in turn, one per pass. "payload" seals to 35 bytes, so there are 280 passes:
  // bits 0 to 95 lie in the nonce, 96 to 151 in the ciphertext and 152 to 279 in the tag. Bit 100,
  // for instance, is bit 4 of byte 12, the first ciphertext byte.
  for (size_t i = 0; i < sealed.size() * 8; ++i) {
    std::string t = sealed;
    t[i / 8] = static_cast<char>(t[i / 8] ^ (1 << (i % 8)));
    auto r = DecryptBytes(kKey32, t);
    ASSERT_FALSE(r) << "bit " << i;
    EXPECT_EQ(r.error().message, kAuthFailedText);
  }
  // A wrong key gives the same text as altered bytes, so a caller cannot tell the two apart.
  auto other = DecryptBytes(std::string(32, 'o'), sealed);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, kAuthFailedText);
}

TEST(SealTest, TwoSealingsDiffer) {
  // AES-GCM is deterministic for a given key, nonce and text, so unequal results mean that each
  // call took a new nonce.
  EXPECT_NE(EncryptBytes(kKey32, "same").value(), EncryptBytes(kKey32, "same").value());
}

TEST(ProtectWrapTest, ErrorsNameTheUserNotTheSystemFacility) {
  protect::FakeProtector fake;
  EXPECT_EQ(Unprotect(Protect("", fake).value(), fake).value(), "");
  fake.set_fail_protect(true);
  EXPECT_EQ(Protect("x", fake).error().message,
            "failed to protect data for this user: fake protection failure");
  // This failure does not come from the switch set above but from the blob, which the fake does
  // not recognise as its own.
  EXPECT_EQ(Unprotect("junk", fake).error().message,
            "failed to unprotect data for this user: not a fake-protected blob");
}

class KeyFileTest : public ::testing::Test {
 protected:
  // Runs before each test. The final 1 passed to setenv replaces a value that is already set, so a
  // later test does not keep using the folder of an earlier one.
  void SetUp() override {
    dir_ = MakePrivateTempDir("nv-security-test").value();
    // The default protector keeps its master key under the test's own config folder.
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  // Also runs when an ASSERT ends the test early, so the folder goes away in that case too.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(KeyFileTest, CreatesOnceAndReturnsTheSameKeyLater) {
  fs::path path = dir_ / ".db_encryption_key";
  auto first = LoadOrCreateKey(path, 32);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->size(), 32u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode; what remains must be read and write for the
  // owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string blob = ReadFile(path).value();
  EXPECT_EQ(blob.find(*first), std::string::npos);  // the plain key never touches the disk
  // Both calls use the default protector, so the file must hold the protected key and nothing else
  // around it.
  EXPECT_EQ(Unprotect(blob).value(), *first);
  EXPECT_EQ(LoadOrCreateKey(path, 32).value(), *first);
  // The size asked for later does not matter: the file's key is returned as it is.
  EXPECT_EQ(LoadOrCreateKey(path, 16).value(), *first);
}

TEST_F(KeyFileTest, ConcurrentCreatorsEndWithOneKey) {
  fs::path path = dir_ / "device.key";
  // Sized before the threads start, so each thread writes to its own element and no lock is
  // needed. The index is captured by value because the loop goes on changing it.
  std::vector<std::string> keys(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { keys[i] = LoadOrCreateKey(path, 32).value(); });
  }
  // All threads must be joined before the keys are read. A creator that lost the race has to
  // return the key in the file, not the one it generated itself.
  for (auto& t : threads) t.join();
  for (auto& k : keys) EXPECT_EQ(k, keys[0]);
}

TEST_F(KeyFileTest, FailuresKeepTheirTexts) {
  // An empty file counts as an existing key that cannot be unprotected, not as a missing one, so
  // no new key is made for it.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "empty.key", "", 0600));
  ASSERT_TRUE(WriteFileAtomic(dir_ / "damaged.key", std::string(60, 'x'), 0600));
  for (const char* name : {"empty.key", "damaged.key"}) {
    auto r = LoadOrCreateKey(dir_ / name, 32);
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().message.starts_with(
        "failed to unprotect key: failed to unprotect data for this user: "))
        << r.error().message;
  }
  EXPECT_EQ(ReadFile(dir_ / "damaged.key").value(), std::string(60, 'x'));  // never replaced

  // The parent folder is not created on the way: the key counts as missing, and the failure
  // appears only when it is saved.
  auto missing = LoadOrCreateKey(dir_ / "no-such-folder" / "k", 32);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("failed to save key: "));

  // A folder at the path exists but cannot be read as a file, which must end in a read error and
  // not in the creation of a key.
  ASSERT_TRUE(EnsureDir(dir_ / "a-folder"));
  auto unreadable = LoadOrCreateKey(dir_ / "a-folder", 32);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with("failed to read key file: "));

  protect::FakeProtector fake;
  fake.set_fail_protect(true);
  auto unprotected = LoadOrCreateKey(dir_ / "new.key", 32, fake);
  ASSERT_FALSE(unprotected);
  EXPECT_TRUE(unprotected.error().message.starts_with("failed to protect key: "));
  // Protection comes before the write, so its failure leaves no file behind.
  EXPECT_FALSE(fs::exists(dir_ / "new.key"));
}

TEST(WrapKeyTest, JoinsThePartsWithNothingBetween) {
  std::string k = DeriveRecoveryWrapKey("ab", "c", kDatabaseKeyWrapLabel);
  EXPECT_EQ(k.size(), 32u);
  // Both calls hash "abc" followed by the label, so the border between account id and API key
  // leaves no trace. Order still counts: the next call hashes "cab" and differs.
  EXPECT_EQ(k, DeriveRecoveryWrapKey("a", "bc", kDatabaseKeyWrapLabel));
  EXPECT_NE(k, DeriveRecoveryWrapKey("c", "ab", kDatabaseKeyWrapLabel));
  EXPECT_NE(k, DeriveRecoveryWrapKey("ab", "c", kImagesKeyWrapLabel));
  // sha256("abc") from FIPS 180-2.
  EXPECT_EQ(HexEncode(DeriveRecoveryWrapKey("a", "b", "c")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(WrapKeyTest, LabelsHaveTheirFixedLengths) {
  // The labels are part of the hashed input, so a change to one derives another key, and what was
  // wrapped under the old key no longer opens.
  EXPECT_EQ(kDatabaseKeyWrapLabel.size(), 23u);
  EXPECT_EQ(kImagesKeyWrapLabel.size(), 27u);
  EXPECT_EQ(kCloudImageBlobLabel.size(), 24u);
}

TEST(PasswordTest, HashesAreFreshAndVerify) {
  std::string a = HashPassword("s3cret é").value();
  std::string b = HashPassword("s3cret é").value();
  // Each hash has its own random salt, so stored strings cannot be compared with each other; a
  // password is checked by hashing it again with the stored salt.
  EXPECT_NE(a, b);
  // 31 characters up to the salt, 22 for the 16-byte salt, one "$" and 43 for the 32-byte key make
  // 97.
  EXPECT_EQ(a.size(), 97u);
  EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  for (auto& h : {a, b}) {
    EXPECT_TRUE(VerifyPassword(h, "s3cret é").value());
    // Passwords are compared as bytes, so an accent makes a different password.
    EXPECT_FALSE(VerifyPassword(h, "s3cret e").value());
    EXPECT_FALSE(VerifyPassword(h, "").value());
  }
  // libargon2's own verifier agrees with the string we write.
  EXPECT_EQ(argon2id_verify(a.c_str(), "s3cret é", std::string("s3cret é").size()), ARGON2_OK);
}

TEST(PasswordTest, VerifiesHashesMadeWithOtherParameters) {
  // The reference implementation's published argon2id vector.
  const char* kReference =
      "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  // The costs are read from the stored string: 65536 KiB here, not the 19456 that new hashes use.
  EXPECT_TRUE(VerifyPassword(kReference, "password").value());
  EXPECT_FALSE(VerifyPassword(kReference, "Password").value());
  // m=65536, t=3, p=4, made by libargon2's encoder.
  const char* kWide =
      "$argon2id$v=19$m=65536,t=3,p=4$c2FsdHNhbHRzYWx0MTIzNA$"
      "N5hNRChmGdpFBmnQAZMTMuuLfNzBVs2SsLUL0/4Qk+w";
  EXPECT_TRUE(VerifyPassword(kWide, "correct horse").value());
  // The version and the first part are not examined; text after p is not either.
  EXPECT_TRUE(
      VerifyPassword(
          "x$argon2id$v=16$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc",
          "password")
          .value());
  // Another key length verifies under its own length.
  std::string salt = "0123456789abcdef";
  std::string key(16, '\0');
  // libargon2 takes time before memory, while the string writes m before t: 1, 64, 1 here becomes
  // m=64,t=1,p=1 below.
  ASSERT_EQ(argon2id_hash_raw(1, 64, 1, "pw", 2, salt.data(), salt.size(), key.data(), key.size()),
            ARGON2_OK);
  std::string short_key = "$argon2id$v=19$m=64,t=1,p=1$" + Base64Encode(salt, Padding::kUnpadded) +
                          "$" + Base64Encode(key, Padding::kUnpadded);
  EXPECT_TRUE(VerifyPassword(short_key, "pw").value());
}

TEST(PasswordTest, UnreadableStoredStringsAreFormatErrors) {
  const std::string salt = "c29tZXNhbHQ";
  const std::string key = "CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  // A readable string splits at "$" into six parts, the first of them empty in the usual form:
  // nothing, argon2id, version, costs, salt and key.
  const std::string cases[] = {
      "",
      "plain text",
      "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$" + key + "$extra",  // seventh part
      "$argon2i$v=19$m=65536,t=2,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$" + key + "=",  // padded
      "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ=$" + key,
      "$argon2id$v=19$m=65536,t=2$" + salt + "$" + key,      // no p
      "$argon2id$v=19$t=2,m=65536,p=1$" + salt + "$" + key,  // other order
      "$argon2id$v=19$m=-1,t=2,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=4294967296,t=2,p=1$" + salt + "$" + key,  // beyond 32 bits
      "$argon2id$v=19$m=65536,t=2,p=256$" + salt + "$" + key,     // beyond 8 bits
      "$argon2id$v=19$m=65536,t=0,p=1$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=2,p=0$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=2,p=1_0$" + salt + "$" + key,
      "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$",  // empty key
      "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$CTF*",
  };
  for (const auto& c : cases) {
    auto r = VerifyPassword(c, "password");
    ASSERT_FALSE(r) << c;
    EXPECT_TRUE(IsInvalidHashFormat(r.error())) << c << " -> " << r.error().message;
  }
}

TEST(PasswordTest, RefusesCostsBeyondTheLimitsBeforeHashing) {
  const std::string tail = "$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  // The values sit on both sides of each limit. 4294967295 and p=255 still fit their number types,
  // so they fail on the limits and not on the format. With p=255, 256 KiB is also too little
  // memory for libargon2, yet the limits answer first.
  struct Case {
    const char* params;
    bool refused;
  } cases[] = {
      {"m=262145,t=1,p=1", true},      {"m=4294967295,t=1,p=1", true}, {"m=64,t=11,p=1", true},
      {"m=64,t=4294967295,p=1", true}, {"m=256,t=1,p=17", true},       {"m=256,t=1,p=255", true},
      {"m=64,t=10,p=1", false},        {"m=128,t=1,p=16", false},      {"m=262144,t=1,p=1", false},
  };
  for (auto& c : cases) {
    auto r = VerifyPassword(std::string("$argon2id$v=19$") + c.params + tail, "password");
    if (c.refused) {
      ASSERT_FALSE(r) << c.params;
      EXPECT_EQ(r.error().message, kHashLimitsText) << c.params;
    } else {
      // The result being true only means that the check ran; the verdict is the value inside. It
      // is false because the key in the tail was made with other costs.
      ASSERT_TRUE(r) << c.params << ": " << r.error().message;
      EXPECT_FALSE(*r);
    }
  }
}

TEST(PasswordTest, ParametersLibargon2CannotUseAreErrorsNotMatches) {
  // Memory below 8 KiB per lane and salts under 8 bytes are outside what libargon2 hashes.
  for (const char* s : {"$argon2id$v=19$m=7,t=1,p=1$c29tZXNhbHQ$AAAAAAAAAAA",
                        "$argon2id$v=19$m=64,t=1,p=1$c2FsdA$AAAAAAAAAAA"}) {
    auto r = VerifyPassword(s, "password");
    ASSERT_FALSE(r) << s;
    // These strings pass both the format and the limit checks, so the error carries the prefix for
    // a failed hashing.
    EXPECT_TRUE(r.error().message.starts_with("failed to verify password: ")) << r.error().message;
  }
}

}  // namespace
}  // namespace norvessa::security
