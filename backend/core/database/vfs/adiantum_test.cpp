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

// NORVESSA_SHARED_DATA_DIR has to be defined by the build as a string. Nothing is checked here:
// LOAD_VECTORS tests each file for existence before it opens it.
std::filesystem::path VectorDir() {
  return std::filesystem::path(NORVESSA_SHARED_DATA_DIR) / "adiantum-test-vectors";
}

// Each pair of digits becomes one byte, so "0aff" gives {0x0a, 0xff} and an empty string gives an
// empty vector, which the empty tweaks and messages need. A pair that does not start with a hex
// digit makes std::stoi throw, and that fails the test.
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

// "AVX-512" is no test name.
std::string PathTestName(const ::testing::TestParamInfo<CipherPath>& info) {
  std::string name = CipherPathName(info.param);
  // GoogleTest takes only letters, digits and underscores in a parameter's name, and the names
  // must differ within the suite.
  std::erase(name, '-');
  return name;
}

// Every vector runs on each path of the inner loops the processor has, the portable one
// included, whichever the process would choose on its own.
class AdiantumVectors : public ::testing::TestWithParam<CipherPath> {
 protected:
  // A skip or a fatal failure here keeps the test body from running, but TearDown still runs, so
  // the path is put back in each case.
  void SetUp() override {
    if (!CipherPathAvailable(GetParam())) {
      GTEST_SKIP() << "this processor has no " << CipherPathName(GetParam());
    }
    ASSERT_TRUE(SelectCipherPath(GetParam()));
  }
  void TearDown() override { SelectCipherPath(default_path_); }
  // Initialized when the fixture object is constructed, which is before SetUp changes the path.
  // The choice holds for the whole process, so without restoring it later tests would run on the
  // path of the last vector test.
  const CipherPath default_path_ = ActiveCipherPath();
};

// All paths are listed whatever the processor has, so one it lacks shows up as skipped instead of
// vanishing from the results.
INSTANTIATE_TEST_SUITE_P(Paths, AdiantumVectors,
                         ::testing::ValuesIn(kAllCipherPaths), PathTestName);

TEST_P(AdiantumVectors, WholeCipherEncryptsAndDecrypts) {
  LOAD_VECTORS(cases, "Adiantum_XChaCha12_32_AES256.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes tweak = FromHex(c["input"]["tweak_hex"]);
    const Bytes plain = FromHex(c["plaintext_hex"]);
    const Bytes cipher = FromHex(c["ciphertext_hex"]);
    // A span of fixed extent needs exactly that many elements behind it, so the size is asserted
    // before the key is wrapped.
    ASSERT_EQ(key.size(), kAdiantumKeySize);
    Adiantum a(std::span<const std::uint8_t, 32>(key.data(), 32));
    Bytes buf = plain;
    ASSERT_TRUE(a.Encrypt(tweak, buf));
    EXPECT_EQ(buf, cipher) << c["description"] << " tweak " << tweak.size() << " length "
                           << plain.size();
    // Works on the buffer Encrypt has just filled, so decryption is checked as the inverse of this
    // path's own output and must bring back the plaintext in place.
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
      // The stream functions XOR into their buffer, so starting from zeros leaves the bare
      // keystream to compare.
      Bytes got(want.size(), 0);
      // Counted in 64-byte blocks, not bytes: it is passed on unchanged as the block counter.
      const std::uint64_t offset = t["input"]["offset"];
      std::span<const std::uint8_t, 32> k(key.data(), 32);
      if (extended) {
        XChaCha12Xor(k, std::span<const std::uint8_t, 24>(nonce.data(), 24), offset, got);
      } else {
        ChaCha12Xor(k, std::span<const std::uint8_t, 8>(nonce.data(), 8), offset, got);
      }
      // The same bytes again inside one long keystream from block 0, so that they come
      // out of the many-block loops too.
      Bytes run((offset + 1) * 64 + 64, 0);
      // The counter starts at 0 here and the buffer reaches one block past the wanted one. For
      // offset 3 it holds (3 + 1) * 64 + 64 = 320 bytes, and the block to compare starts at byte
      // 192.
      if (extended) {
        XChaCha12Xor(k, std::span<const std::uint8_t, 24>(nonce.data(), 24), 0, run);
      } else {
        ChaCha12Xor(k, std::span<const std::uint8_t, 8>(nonce.data(), 8), 0, run);
      }
      const Bytes within(run.begin() + static_cast<std::ptrdiff_t>(offset * 64),
                         run.begin() + static_cast<std::ptrdiff_t>(offset * 64 + want.size()));
      EXPECT_EQ(got, want) << c["description"] << " offset " << offset;
      EXPECT_EQ(within, want) << c["description"] << " offset " << offset << " in a long run";
      if (got == want && within == want) ++passed;
    }
  }
  EXPECT_EQ(passed, total);
  std::printf("%s: %d of %d vectors passed\n", extended ? "XChaCha12" : "ChaCha12", passed,
              total);
}

TEST_P(AdiantumVectors, ChaCha12Keystream) {
  // The file is loaded here and not inside CheckStream because the macro skips or fails by
  // returning from the function it stands in; from a helper, the test would carry on afterwards.
  LOAD_VECTORS(cases, "ChaCha12_32.json");
  CheckStream(cases, false);
}

TEST_P(AdiantumVectors, XChaCha12Keystream) {
  LOAD_VECTORS(cases, "XChaCha12_32.json");
  CheckStream(cases, true);
}

TEST_P(AdiantumVectors, NhHash) {
  LOAD_VECTORS(cases, "NH.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes msg = FromHex(c["input"]["message_hex"]);
    const Bytes want = FromHex(c["hash_hex"]);
    // A longer key is accepted and only its first 1072 bytes are used. That is what a full message
    // reads: the last unit starts at 1008, and pass 3 takes key bytes 48 further on, 1056 to 1071.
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

TEST_P(AdiantumVectors, NhPoly1305Hash) {
  LOAD_VECTORS(cases, "NHPoly1305.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes msg = FromHex(c["input"]["message_hex"]);
    const Bytes want = FromHex(c["hash_hex"]);
    // Exactly 16 + 1072 = 1088 bytes, r first and the NH key after it. The message has no such
    // limit, since NhPoly1305 splits it into chunks and pads the end itself.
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

TEST_P(AdiantumVectors, Poly1305Mac) {
  LOAD_VECTORS(cases, "Poly1305.json");
  int passed = 0;
  for (const auto& c : cases) {
    const Bytes key = FromHex(c["input"]["key_hex"]);
    const Bytes mask = FromHex(c["input"]["mask_hex"]);
    const Bytes msg = FromHex(c["input"]["message_hex"]);
    const Bytes want = FromHex(c["mac_hex"]);
    Bytes got(16);
    // The key is r and the mask is added at the end, so this covers the step that NhPoly1305
    // leaves out.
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
  // The cipher sets 16 bytes aside for its AES block and hashes the rest: 16 leaves nothing to
  // hash, 17 a single byte, 1040 exactly one full NH chunk of 1024, and 4096 three full chunks and
  // a partial one.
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
    // Unrelated ciphertexts still agree in about one byte of 256. At 4096 bytes that is around 16
    // matches against a limit of 132; at 16 bytes the limit is 4, so up to 3 chance matches pass.
    EXPECT_LT(same, len / 32 + 4) << len;
    Bytes back = c1;
    ASSERT_TRUE(a.Decrypt(tweak, back));
    EXPECT_EQ(back, plain) << len;
  }
  // One byte below kAdiantumMinMessage, which must be refused with false.
  Bytes short_msg(15);
  EXPECT_FALSE(a.Encrypt(tweak, short_msg));
}

// Each vector path against the portable one where the vectors do not reach: every length
// around the 4-, 8- and 16-block steps and the partial passes, block counters that carry
// into the high word, and NH at every unit count.
class AdiantumVectorPath : public ::testing::TestWithParam<CipherPath> {};

// The portable path is left out because it is the reference the others are compared with.
INSTANTIATE_TEST_SUITE_P(Paths, AdiantumVectorPath,
                         ::testing::Values(CipherPath::kAvx2, CipherPath::kAvx512),
                         PathTestName);

TEST_P(AdiantumVectorPath, MatchesPortableAtEveryLengthAndCounter) {
  const CipherPath path = GetParam();
  if (!CipherPathAvailable(path)) GTEST_SKIP() << "this processor has no " << CipherPathName(path);
  const CipherPath default_path = ActiveCipherPath();
  std::uint32_t seed = 1;
  // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced. The top byte
  // is taken because the low bits of such a generator repeat after a short period.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  Bytes key(kNhKeySize), nonce(24);
  for (auto& b : key) b = next();
  for (auto& b : nonce) b = next();
  // The path stays selected after fn returns, so each comparison names its path for both sides.
  auto on = [&](CipherPath path, auto&& fn) {
    EXPECT_TRUE(SelectCipherPath(path));
    fn();
  };
  std::span<const std::uint8_t, 32> k32(key.data(), 32);
  // The last three make the low counter word wrap inside the first batch of eight blocks:
  // 0xfffffffb at block 5, 0xffffffff at block 1, and 0x1fffffff9 at block 7, where the high word
  // goes from 1 to 2.
  const std::uint64_t counters[] = {0, 1, 7, 0xfffffffbULL, 0xffffffffULL, 0x1fffffff9ULL};
  const std::size_t lengths[] = {1,    63,   64,   65,   192,  193,  255,  256,  257,
                                 511,  512,  513,  767,  1008, 1023, 1024, 1025, 1216,
                                 1217, 1536, 2047, 2048, 4079, 4080, 4096, 8192 + 17};
  for (std::uint64_t counter : counters) {
    for (std::size_t len : lengths) {
      Bytes plain(len);
      // With data that is not zero, a loop that stored the keystream instead of XORing it would be
      // caught.
      for (auto& b : plain) b = next();
      for (bool extended : {false, true}) {
        Bytes portable = plain, vector = plain;
        auto run = [&](Bytes& buf) {
          if (extended) {
            XChaCha12Xor(k32, std::span<const std::uint8_t, 24>(nonce.data(), 24), counter, buf);
          } else {
            ChaCha12Xor(k32, std::span<const std::uint8_t, 8>(nonce.data(), 8), counter, buf);
          }
        };
        on(CipherPath::kPortable, [&] { run(portable); });
        on(path, [&] { run(vector); });
        EXPECT_EQ(vector, portable) << (extended ? "XChaCha12" : "ChaCha12") << " counter "
                                    << counter << " length " << len;
      }
    }
  }
  std::span<const std::uint8_t, kNhKeySize> nh_key(key.data(), kNhKeySize);
  for (std::size_t units = 1; units <= kNhMessageMax / kNhUnit; ++units) {
    Bytes msg(units * kNhUnit);
    for (auto& b : msg) b = 0xff;  // the largest sums, for the carries
    // Odd unit counts keep the 0xff bytes and even ones get random bytes. Odd counts also reach
    // the single unit left over after Nh16's 32-byte steps.
    if (units % 2 == 0) {
      for (auto& b : msg) b = next();
    }
    Bytes portable(32), vector(32);
    on(CipherPath::kPortable, [&] { NhHash(nh_key, msg, std::span<std::uint8_t, 32>(portable)); });
    on(path, [&] { NhHash(nh_key, msg, std::span<std::uint8_t, 32>(vector)); });
    EXPECT_EQ(vector, portable) << "NH of " << units << " units";
  }
  for (std::size_t len : {16u, 100u, 1040u, 4096u}) {
    Bytes plain(len);
    for (auto& b : plain) b = next();
    const std::uint8_t tweak[16] = {9};
    Bytes portable = plain, vector = plain;
    on(CipherPath::kPortable, [&] {
      // Constructed after the path is selected, so the subkeys are derived on that path too.
      Adiantum a(k32);
      EXPECT_TRUE(a.Encrypt(tweak, portable));
    });
    on(path, [&] {
      Adiantum a(k32);
      EXPECT_TRUE(a.Encrypt(tweak, vector));
      EXPECT_TRUE(a.Decrypt(tweak, vector));
      EXPECT_EQ(vector, plain);
      // The decryption above turned the buffer back into plaintext; encrypting once more leaves
      // ciphertext for the comparison with the portable result.
      EXPECT_TRUE(a.Encrypt(tweak, vector));
    });
    EXPECT_EQ(vector, portable) << "Adiantum of " << len << " bytes";
  }
  // This fixture has no TearDown, so the path is restored by hand. The checks above are EXPECT and
  // not ASSERT, so a mismatch does not return before this line.
  SelectCipherPath(default_path);
}

TEST(AdiantumPaths, TheFastestAvailablePathIsChosenAndAMissingOneIsRefused) {
  const CipherPath best = CipherPathAvailable(CipherPath::kAvx512) ? CipherPath::kAvx512
                          : CipherPathAvailable(CipherPath::kAvx2) ? CipherPath::kAvx2
                                                                   : CipherPath::kPortable;
  // Holds only while no earlier test leaves another path selected, because ActiveCipherPath
  // reports the current choice.
  EXPECT_EQ(ActiveCipherPath(), best);
  EXPECT_TRUE(CipherPathAvailable(CipherPath::kPortable));
  for (CipherPath path : kAllCipherPaths) {
    if (CipherPathAvailable(path)) continue;
    EXPECT_FALSE(SelectCipherPath(path)) << CipherPathName(path);
    // A refused selection must leave the current path as it was. On a processor with every path,
    // the loop has nothing to check.
    EXPECT_EQ(ActiveCipherPath(), best);
  }
}

}  // namespace
}  // namespace norvessa::database::vfs
