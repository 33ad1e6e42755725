// Known-answer tests of the cipher and its parts against the vectors published with the
// design. They are read from the shared data folder at test time and never copied here.

#include "core/database/vfs/adiantum.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace norvessa::database::vfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path VectorDir() {
  return std::filesystem::path(NORVESSA_SHARED_DATA_DIR) / "adiantum-test-vectors";
}

Bytes FromHex(const std::string& hex) {
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return out;
}

// Loads one vector file, or skips the test visibly when the shared folder is absent.
#define LOAD_VECTORS(var, file)                                                   \
  const auto var##_path = VectorDir() / (file);                                   \
  if (!std::filesystem::exists(var##_path)) {                                     \
    GTEST_SKIP() << "test vectors not found at " << var##_path.string();          \
  }                                                                               \
  nlohmann::json var;                                                             \
  {                                                                               \
    std::ifstream in(var##_path);                                                 \
    var = nlohmann::json::parse(in);                                              \
  }                                                                               \
  ASSERT_TRUE(var.is_array() && !var.empty())

TEST(AdiantumVectors, WholeCipherEncryptsAndDecrypts) {
  LOAD_VECTORS(cases, "Adiantum_XChaCha12_32_AES256.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes tweak = FromHex(c["input"]["tweak_hex"]);
    const Bytes plain = FromHex(c["plaintext_hex"]);
    const Bytes cipher = FromHex(c["ciphertext_hex"]);
    ASSERT_EQ(key.size(), kAdiantumKeySize);
    Adiantum a(std::span<const std::uint8_t, 32>(key.data(), 32));
    Bytes buf = plain;
    ASSERT_TRUE(a.Encrypt(tweak, buf));
    EXPECT_EQ(buf, cipher) << c["description"] << " tweak " << tweak.size() << " length "
                           << plain.size();
    ASSERT_TRUE(a.Decrypt(tweak, buf));
    EXPECT_EQ(buf, plain) << c["description"];
    if (!HasFailure()) ++passed;
  }
  EXPECT_EQ(passed, static_cast<int>(cases.size()));
  RecordProperty("vectors_passed", passed);
  std::printf("Adiantum: %d of %zu vectors passed\n", passed, cases.size());
}

// The stream cipher files list, per key and nonce, 64 keystream bytes at block offsets.
void CheckStream(const nlohmann::json& cases, bool extended) {
  int passed = 0, total = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes nonce = FromHex(c["input"]["nonce_hex"]);
    for (const auto& t : c["tests"]) {
      ++total;
      const Bytes want = FromHex(t["result_hex"]);
      Bytes got(want.size(), 0);
      const std::uint64_t offset = t["input"]["offset"];
      std::span<const std::uint8_t, 32> k(key.data(), 32);
      if (extended) {
        XChaCha12Xor(k, std::span<const std::uint8_t, 24>(nonce.data(), 24), offset, got);
      } else {
        ChaCha12Xor(k, std::span<const std::uint8_t, 8>(nonce.data(), 8), offset, got);
      }
      EXPECT_EQ(got, want) << c["description"] << " offset " << offset;
      if (got == want) ++passed;
    }
  }
  EXPECT_EQ(passed, total);
  std::printf("%s: %d of %d vectors passed\n", extended ? "XChaCha12" : "ChaCha12", passed,
              total);
}

TEST(AdiantumVectors, ChaCha12Keystream) {
  LOAD_VECTORS(cases, "ChaCha12_32.json");
  CheckStream(cases, false);
}

TEST(AdiantumVectors, XChaCha12Keystream) {
  LOAD_VECTORS(cases, "XChaCha12_32.json");
  CheckStream(cases, true);
}

TEST(AdiantumVectors, NhHash) {
  LOAD_VECTORS(cases, "NH.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes msg = FromHex(c["input"]["message_hex"]);
    const Bytes want = FromHex(c["hash_hex"]);
    ASSERT_GE(key.size(), kNhKeySize);
    Bytes got(32);
    NhHash(std::span<const std::uint8_t, kNhKeySize>(key.data(), kNhKeySize), msg,
           std::span<std::uint8_t, 32>(got.data(), 32));
    EXPECT_EQ(got, want) << c["description"] << " length " << msg.size();
    if (got == want) ++passed;
  }
  EXPECT_EQ(passed, static_cast<int>(cases.size()));
  std::printf("NH: %d of %zu vectors passed\n", passed, cases.size());
}

TEST(AdiantumVectors, NhPoly1305Hash) {
  LOAD_VECTORS(cases, "NHPoly1305.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes msg = FromHex(c["input"]["message_hex"]);
    const Bytes want = FromHex(c["hash_hex"]);
    ASSERT_EQ(key.size(), kNhPoly1305KeySize);
    Bytes got(16);
    NhPoly1305(std::span<const std::uint8_t, kNhPoly1305KeySize>(key.data(), key.size()), msg,
               std::span<std::uint8_t, 16>(got.data(), 16));
    EXPECT_EQ(got, want) << c["description"] << " length " << msg.size();
    if (got == want) ++passed;
  }
  EXPECT_EQ(passed, static_cast<int>(cases.size()));
  std::printf("NHPoly1305: %d of %zu vectors passed\n", passed, cases.size());
}

TEST(AdiantumVectors, Poly1305Mac) {
  LOAD_VECTORS(cases, "Poly1305.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes mask = FromHex(c["input"]["mask_hex"]);
    const Bytes msg = FromHex(c["input"]["message_hex"]);
    const Bytes want = FromHex(c["mac_hex"]);
    Bytes got(16);
    Poly1305Mac(std::span<const std::uint8_t, 16>(key.data(), 16),
                std::span<const std::uint8_t, 16>(mask.data(), 16), msg,
                std::span<std::uint8_t, 16>(got.data(), 16));
    EXPECT_EQ(got, want) << c["description"] << " length " << msg.size();
    if (got == want) ++passed;
  }
  EXPECT_EQ(passed, static_cast<int>(cases.size()));
  std::printf("Poly1305: %d of %zu vectors passed\n", passed, cases.size());
}

// Beyond the vectors: lengths the VFS uses, decryption inverts encryption, and one flipped
// bit anywhere changes the whole block (what a wide-block cipher is for).
TEST(Adiantum, RoundTripAndDiffusionAtVfsLengths) {
  std::uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Adiantum a(key);
  const std::uint8_t tweak[16] = {5};
  for (std::size_t len : {16u, 17u, 511u, 1024u, 1040u, 4095u, 4096u}) {
    Bytes plain(len);
    for (std::size_t i = 0; i < len; ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
    Bytes c1 = plain;
    ASSERT_TRUE(a.Encrypt(tweak, c1));
    Bytes flipped = plain;
    flipped[len / 2] ^= 1;
    ASSERT_TRUE(a.Encrypt(tweak, flipped));
    std::size_t same = 0;
    for (std::size_t i = 0; i < len; ++i) same += c1[i] == flipped[i];
    EXPECT_LT(same, len / 32 + 4) << len;
    Bytes back = c1;
    ASSERT_TRUE(a.Decrypt(tweak, back));
    EXPECT_EQ(back, plain) << len;
  }
  Bytes short_msg(15);
  EXPECT_FALSE(a.Encrypt(tweak, short_msg));
}

}  // namespace
}  // namespace norvessa::database::vfs
