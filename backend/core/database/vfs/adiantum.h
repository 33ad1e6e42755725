#pragma once

// Adiantum (Crowley and Biggers, 2018): a tweakable, length-preserving wide-block cipher
// built from XChaCha12, AES-256 on a single block and an NH + Poly1305 hash. A message of
// any length of at least 16 bytes encrypts to a ciphertext of the same length; every bit
// of the ciphertext depends on every bit of the plaintext and the tweak.
//
// The parts (ChaCha12, HChaCha12, XChaCha12, NH, Poly1305, NHPoly1305) are public so the
// published known-answer vectors can check each of them on its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace norvessa::database::vfs {

inline constexpr std::size_t kAdiantumKeySize = 32;
inline constexpr std::size_t kAdiantumMinMessage = 16;

// NH over one chunk: 4 passes, 64 units of 16 bytes at most.
inline constexpr std::size_t kNhKeySize = 1072;
inline constexpr std::size_t kNhMessageMax = 1024;
inline constexpr std::size_t kNhUnit = 16;
inline constexpr std::size_t kNhPoly1305KeySize = 16 + kNhKeySize;

// Which form of the inner loops (ChaCha12 and NH) the cipher runs. The fastest one the
// processor has is chosen when the program starts; every path gives the same bytes.
enum class CipherPath { kPortable, kAvx2, kAvx512 };
inline constexpr CipherPath kAllCipherPaths[] = {CipherPath::kPortable, CipherPath::kAvx2,
                                                 CipherPath::kAvx512};
bool CipherPathAvailable(CipherPath path);
CipherPath ActiveCipherPath();
const char* CipherPathName(CipherPath path);
// For the whole process, from then on (tests and benchmarks compare the paths). Returns
// false, changing nothing, when the processor lacks the path's instructions.
bool SelectCipherPath(CipherPath path);

// The original ChaCha layout: 64-bit block counter, 64-bit nonce. XORs the keystream that
// starts at block `counter` into data.
void ChaCha12Xor(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> nonce,
                 std::uint64_t counter, std::span<std::uint8_t> data);
void HChaCha12(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 16> nonce,
               std::span<std::uint8_t, 32> subkey);
void XChaCha12Xor(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
                  std::uint64_t counter, std::span<std::uint8_t> data);

// NH of a message whose length is a multiple of 16 and at most 1024 bytes.
void NhHash(std::span<const std::uint8_t, kNhKeySize> key, std::span<const std::uint8_t> message,
            std::span<std::uint8_t, 32> out);

// Poly1305 evaluation: h = sum of the message's 16-byte blocks (the last one padded with a 1
// byte) times powers of the clamped r, modulo 2^130 - 5. Finish() gives h mod 2^128, the
// form Adiantum's hash uses (no "+ s"); Poly1305Mac adds the mask for the ordinary MAC.
class Poly1305 {
 public:
  explicit Poly1305(std::span<const std::uint8_t, 16> r);
  void Reset();
  // Full 16-byte blocks only, each with the 2^128 bit set.
  void Blocks(const std::uint8_t* data, std::size_t blocks);
  // Any length; a final partial block gets the 1 byte, no 2^128 bit.
  void Update(std::span<const std::uint8_t> data);
  // h fully reduced, low 128 bits as two little-endian 64-bit halves.
  std::array<std::uint64_t, 2> Finish() const;

 private:
  std::uint64_t r0_, r1_, r2_, s1_, s2_;
  std::uint64_t h0_ = 0, h1_ = 0, h2_ = 0;
};

void Poly1305Mac(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 16> mask,
                 std::span<const std::uint8_t> message, std::span<std::uint8_t, 16> out);

// Poly1305 (no mask) over the NH hashes of the message's 1024-byte chunks, the message
// padded with zeros to a multiple of 16. Key: 16 bytes of r, then the NH key.
void NhPoly1305(std::span<const std::uint8_t, kNhPoly1305KeySize> key,
                std::span<const std::uint8_t> message, std::span<std::uint8_t, 16> out);

// One key's cipher. Holds the derived subkeys (wiped on destruction) and OpenSSL AES
// contexts, so one object must not be used by two threads at once; making one is cheap
// (about one XChaCha12 pass over 1.1 KiB).
class Adiantum {
 public:
  explicit Adiantum(std::span<const std::uint8_t, kAdiantumKeySize> key);
  ~Adiantum();
  Adiantum(const Adiantum&) = delete;
  Adiantum& operator=(const Adiantum&) = delete;

  // In place; data.size() >= 16. Returns false only if OpenSSL's AES fails.
  bool Encrypt(std::span<const std::uint8_t> tweak, std::span<std::uint8_t> data);
  bool Decrypt(std::span<const std::uint8_t> tweak, std::span<std::uint8_t> data);

  // XOR of the raw XChaCha12 keystream under the stream key with the given nonce. The
  // nonces Adiantum uses itself all carry byte 16 == 1; callers that need a keystream of
  // their own must use another value there.
  void StreamXor(std::span<const std::uint8_t, 24> nonce, std::span<std::uint8_t> data) const;

 private:
  void Hash(std::span<const std::uint8_t> tweak, std::span<const std::uint8_t> left,
            std::uint64_t out[2]) const;

  std::array<std::uint8_t, 32> stream_key_{};
  std::array<std::uint8_t, 16> header_r_{};
  std::array<std::uint8_t, kNhPoly1305KeySize> message_key_{};
  void* aes_enc_ = nullptr;  // EVP_CIPHER_CTX*
  void* aes_dec_ = nullptr;
};

}  // namespace norvessa::database::vfs
