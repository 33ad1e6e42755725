/*
 * Encrypts and decrypts a block in place with Adiantum, so the result is as long as the input and
 * each byte of it depends on all the others. Encrypt and Decrypt split the block into a long left
 * part and a 16-byte right part, hash the left with the tweak, pass the right through AES, and use
 * the outcome as nonce of the stream cipher over the left. The stream cipher and NH choose a loop
 * by a process-wide path setting; the loops must agree bit for bit, or data written under one
 * could not be read under another.
 */
#include "core/database/vfs/adiantum.h"

#include <atomic>
#include <bit>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/database/vfs/adiantum_simd.h"

namespace norvessa::database::vfs {
namespace {

__extension__ typedef unsigned __int128 u128;

// The formats are little-endian, so the loads and stores swap bytes on big-endian machines. memcpy
// permits unaligned pointers, which occur throughout this code.
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void Store64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
// n must be 1 to 31: a rotation by 0 would shift by 32, which is undefined.
inline std::uint32_t Rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Four ChaCha blocks side by side, one per lane. GCC's generic vectors compile to the
// target's SIMD registers where there are some (SSE2 on every x86-64) and to scalar code
// elsewhere, so this stays portable.
typedef std::uint32_t V4 __attribute__((vector_size(16)));
inline V4 Rotl(V4 v, int n) { return (v << n) | (v >> (32 - n)); }

// ChaCha's quarter round as a macro, so the same text serves single words and four-lane vectors.
// It expands to several statements and needs braces around it under an if or a loop.
#define NV_QR(a, b, c, d) \
  a += b;                 \
  d = Rotl(d ^ a, 16);    \
  c += d;                 \
  b = Rotl(b ^ c, 12);    \
  a += b;                 \
  d = Rotl(d ^ a, 8);     \
  c += d;                 \
  b = Rotl(b ^ c, 7)

constexpr std::uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Twelve rounds (six double rounds) over the state, in place, without the final addition.
inline void Permute12(std::uint32_t x[16]) {
  // The first four quarter rounds mix the columns of the 4x4 state, the next four its diagonals;
  // together they are one double round. The callers differ in what follows: the stream cipher adds
  // the input state, HChaCha does not.
  for (int i = 0; i < 6; ++i) {
    NV_QR(x[0], x[4], x[8], x[12]);
    NV_QR(x[1], x[5], x[9], x[13]);
    NV_QR(x[2], x[6], x[10], x[14]);
    NV_QR(x[3], x[7], x[11], x[15]);
    NV_QR(x[0], x[5], x[10], x[15]);
    NV_QR(x[1], x[6], x[11], x[12]);
    NV_QR(x[2], x[7], x[8], x[13]);
    NV_QR(x[3], x[4], x[9], x[14]);
  }
}

// Sets words 0 to 11 only. Words 12 to 15 hold counter and nonce and must be filled by the caller
// before any permutation.
void InitState(std::uint32_t s[16], const std::uint8_t* key) {
  for (int i = 0; i < 4; ++i) s[i] = kSigma[i];
  for (int i = 0; i < 8; ++i) s[4 + i] = Load32(key + 4 * i);
}

inline void Permute12(V4 x[16]) {
  for (int i = 0; i < 6; ++i) {
    NV_QR(x[0], x[4], x[8], x[12]);
    NV_QR(x[1], x[5], x[9], x[13]);
    NV_QR(x[2], x[6], x[10], x[14]);
    NV_QR(x[3], x[7], x[11], x[15]);
    NV_QR(x[0], x[5], x[10], x[15]);
    NV_QR(x[1], x[6], x[11], x[12]);
    NV_QR(x[2], x[7], x[8], x[13]);
    NV_QR(x[3], x[4], x[9], x[14]);
  }
}

// XORs keystream blocks counter .. counter + 3 into data[256].
void ChaCha12Xor4(const std::uint32_t state[16], std::uint64_t counter, std::uint8_t* data) {
  // Every lane starts from the same state; words 12 and 13 are then replaced, so whatever state
  // holds there does not matter.
  V4 x[16];
  for (int i = 0; i < 16; ++i) x[i] = V4{state[i], state[i], state[i], state[i]};
  // Whole vectors rather than lane by lane, which GCC takes for a read before the write.
  const std::uint64_t c0 = counter, c1 = counter + 1, c2 = counter + 2, c3 = counter + 3;
  // The counter is 64 bits wide, low half in word 12 and high half in word 13. Adding before
  // splitting carries correctly: from 0xffffffff, lane 1 gets low 0 and high 1.
  x[12] = V4{static_cast<std::uint32_t>(c0), static_cast<std::uint32_t>(c1),
             static_cast<std::uint32_t>(c2), static_cast<std::uint32_t>(c3)};
  x[13] = V4{static_cast<std::uint32_t>(c0 >> 32), static_cast<std::uint32_t>(c1 >> 32),
             static_cast<std::uint32_t>(c2 >> 32), static_cast<std::uint32_t>(c3 >> 32)};
  V4 orig[16];
  for (int i = 0; i < 16; ++i) orig[i] = x[i];
  Permute12(x);
  for (int i = 0; i < 16; ++i) x[i] += orig[i];
  if constexpr (std::endian::native == std::endian::little) {
    // Transpose each group of four words so every lane's 16 bytes are stored at once.
    for (int i = 0; i < 16; i += 4) {
      // x[i] holds word i of all four blocks, while the output needs four consecutive words of one
      // block. The first shuffles interleave pairs of words, the second join the pairs, so rows[j]
      // is words i to i + 3 of block j.
      const V4 t0 = __builtin_shufflevector(x[i], x[i + 1], 0, 4, 1, 5);
      const V4 t1 = __builtin_shufflevector(x[i], x[i + 1], 2, 6, 3, 7);
      const V4 t2 = __builtin_shufflevector(x[i + 2], x[i + 3], 0, 4, 1, 5);
      const V4 t3 = __builtin_shufflevector(x[i + 2], x[i + 3], 2, 6, 3, 7);
      const V4 rows[4] = {
          __builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
          __builtin_shufflevector(t1, t3, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
      for (int j = 0; j < 4; ++j) {
        V4 d;
        // Block j starts at 64 * j and word i at 4 * i within it: block 2, word 8 is at byte 160.
        std::uint8_t* p = data + 64 * j + 4 * i;
        std::memcpy(&d, p, 16);
        d ^= rows[j];
        std::memcpy(p, &d, 16);
      }
    }
  } else {
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 16; ++i) {
        std::uint8_t* p = data + 64 * j + 4 * i;
        Store32(p, Load32(p) ^ x[i][j]);
      }
    }
  }
}

// Paths for x86-64 report false on other targets, so they can't be selected where their loops are
// not compiled in.
bool ProcessorHas(CipherPath path) {
  switch (path) {
    case CipherPath::kPortable:
      return true;
    case CipherPath::kAvx2:
#if defined(__x86_64__)
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
    case CipherPath::kAvx512:
#if defined(__x86_64__)
      // The loops use the foundation set only; the check includes the system saving the
      // 512-bit registers.
      return __builtin_cpu_supports("avx512f") != 0;
#else
      return false;
#endif
  }
  return false;
}

CipherPath BestPath() {
  if (ProcessorHas(CipherPath::kAvx512)) return CipherPath::kAvx512;
  if (ProcessorHas(CipherPath::kAvx2)) return CipherPath::kAvx2;
  return CipherPath::kPortable;
}

// Shared by all threads. Relaxed order is enough because no other data is published with the
// value, and each path gives the same bytes.
std::atomic<CipherPath> g_path{BestPath()};

inline CipherPath Path() { return g_path.load(std::memory_order_relaxed); }

// The wide loops take what they can and each hands the rest, with the counter advanced, to the
// next narrower one. On the AVX2 path 4080 bytes become seven passes of 512, one of 256, three
// whole blocks and a last piece of 48 bytes.
void ChaCha12XorRaw(const std::uint8_t* key, const std::uint8_t* nonce8, std::uint64_t counter,
                    std::uint8_t* data, std::size_t len) {
  std::uint32_t state[16];
  InitState(state, key);
  state[14] = Load32(nonce8);
  state[15] = Load32(nonce8 + 4);
#if defined(__x86_64__)
  if (Path() == CipherPath::kAvx512) {
    // A pass costs about as much as three single blocks, so the last few go the plain way.
    while (len > 192) {
      // Xor16 accepts a short last pass, unlike the eight-block and four-block loops. 4080 bytes
      // take three full passes and one of 1008; 1100 bytes take one full pass and leave 76 for the
      // single blocks. The counter may advance too far after a short pass, but then nothing is
      // left to use it.
      const std::size_t n = len < 1024 ? len : 1024;
      simd::ChaCha12Xor16(state, counter, data, n);
      data += n;
      len -= n;
      counter += 16;
    }
  }
  if (Path() == CipherPath::kAvx2) {
    while (len >= 512) {
      simd::ChaCha12Xor8(state, counter, data);
      data += 512;
      len -= 512;
      counter += 8;
    }
  }
#endif
  while (len >= 256) {
    ChaCha12Xor4(state, counter, data);
    data += 256;
    len -= 256;
    counter += 4;
  }
  while (len > 0) {
    state[12] = static_cast<std::uint32_t>(counter);
    state[13] = static_cast<std::uint32_t>(counter >> 32);
    std::uint32_t x[16];
    // The permutation works in place, so it runs on a copy; state is needed again for the addition
    // and for the next block.
    std::memcpy(x, state, sizeof x);
    Permute12(x);
    std::uint8_t block[64];
    for (int i = 0; i < 16; ++i) Store32(block + 4 * i, x[i] + state[i]);
    const std::size_t n = len < 64 ? len : 64;
    // A whole block is XORed eight bytes at a time. A shorter tail goes byte by byte and drops the
    // unused keystream, so nothing beyond len is touched.
    if (n == 64) {
      for (int i = 0; i < 8; ++i) {
        std::uint64_t d, k;
        std::memcpy(&d, data + 8 * i, 8);
        std::memcpy(&k, block + 8 * i, 8);
        d ^= k;
        std::memcpy(data + 8 * i, &d, 8);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) data[i] ^= block[i];
    }
    data += n;
    len -= n;
    ++counter;
  }
}

// Derives a 32-byte key from words 0 to 3 and 12 to 15 of the permuted state. The input state is
// not added back, which is what sets this apart from a keystream block.
void HChaCha12Raw(const std::uint8_t* key, const std::uint8_t* nonce16, std::uint8_t* out) {
  std::uint32_t x[16];
  InitState(x, key);
  for (int i = 0; i < 4; ++i) x[12 + i] = Load32(nonce16 + 4 * i);
  Permute12(x);
  for (int i = 0; i < 4; ++i) Store32(out + 4 * i, x[i]);
  for (int i = 0; i < 4; ++i) Store32(out + 16 + 4 * i, x[12 + i]);
}

// The first 16 nonce bytes go into the subkey and the last 8 become the nonce of the inner cipher.
// The subkey is wiped with OPENSSL_cleanse because a plain memset before return may be optimized
// away.
void XChaCha12XorRaw(const std::uint8_t* key, const std::uint8_t* nonce24, std::uint64_t counter,
                     std::uint8_t* data, std::size_t len) {
  std::uint8_t subkey[32];
  HChaCha12Raw(key, nonce24, subkey);
  ChaCha12XorRaw(subkey, nonce24 + 16, counter, data, len);
  OPENSSL_cleanse(subkey, sizeof subkey);
}

// NH over whole 16-byte units; len a multiple of 16, at most 1024.
void NhRaw(const std::uint8_t* key_bytes, const std::uint8_t* m, std::size_t len,
           std::uint8_t* out) {
#if defined(__x86_64__)
  // Read on each call, so a newly selected path takes effect with the next hash.
  switch (Path()) {
    case CipherPath::kAvx512:
      simd::Nh16(key_bytes, m, len, out);
      return;
    case CipherPath::kAvx2:
      simd::Nh(key_bytes, m, len, out);
      return;
    case CipherPath::kPortable:
      break;
  }
#endif
  std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  const std::uint8_t* k = key_bytes;
  // The key window moves by 16 bytes per unit but spans 64, so neighbouring units overlap in it. A
  // full 1024-byte message therefore reads 1072 key bytes: 1008 + 64.
  for (std::size_t off = 0; off < len; off += kNhUnit, m += kNhUnit, k += kNhUnit) {
    const std::uint32_t m0 = Load32(m), m1 = Load32(m + 4), m2 = Load32(m + 8),
                        m3 = Load32(m + 12);
    std::uint32_t kw[16];
    for (int i = 0; i < 16; ++i) kw[i] = Load32(k + 4 * i);
    // Both additions wrap at 32 bits before the product is taken in 64 bits; widening earlier
    // would change the hash. The four sums use the same message words with different key words and
    // wrap at 64 bits.
    s0 += static_cast<std::uint64_t>(m0 + kw[0]) * (m2 + kw[2]);
    s1 += static_cast<std::uint64_t>(m0 + kw[4]) * (m2 + kw[6]);
    s2 += static_cast<std::uint64_t>(m0 + kw[8]) * (m2 + kw[10]);
    s3 += static_cast<std::uint64_t>(m0 + kw[12]) * (m2 + kw[14]);
    s0 += static_cast<std::uint64_t>(m1 + kw[1]) * (m3 + kw[3]);
    s1 += static_cast<std::uint64_t>(m1 + kw[5]) * (m3 + kw[7]);
    s2 += static_cast<std::uint64_t>(m1 + kw[9]) * (m3 + kw[11]);
    s3 += static_cast<std::uint64_t>(m1 + kw[13]) * (m3 + kw[15]);
  }
  Store64(out, s0);
  Store64(out + 8, s1);
  Store64(out + 16, s2);
  Store64(out + 24, s3);
}

// Poly1305 numbers are kept as limbs of 44, 44 and 42 bits, 130 in all, which leaves spare bits in
// each 64-bit word for delayed carries.
constexpr std::uint64_t kMask44 = 0xfffffffffff;
constexpr std::uint64_t kMask42 = 0x3ffffffffff;

// NHPoly1305 into an already set-up Poly1305 state.
void NhPolyInto(Poly1305& poly, const std::uint8_t* nh_key, const std::uint8_t* m,
                std::size_t len) {
  // Each NH result is 32 bytes, exactly two Poly1305 blocks, so every 1024 message bytes cost only
  // two multiplications there.
  std::uint8_t nh_out[32];
  while (len >= kNhMessageMax) {
    NhRaw(nh_key, m, kNhMessageMax, nh_out);
    poly.Blocks(nh_out, 2);
    m += kNhMessageMax;
    len -= kNhMessageMax;
  }
  if (len > 0) {
    // The last piece is padded with zeros to a multiple of 16: 1030 bytes give a full chunk and
    // then 6 bytes hashed as 16. Padding hides the true length, so a caller that needs it must
    // hash it separately, as Adiantum::Hash does. An empty message adds no blocks.
    const std::size_t whole = len & ~(kNhUnit - 1);
    const std::size_t rest = len - whole;
    if (rest == 0) {
      NhRaw(nh_key, m, whole, nh_out);
    } else {
      std::uint8_t padded[kNhMessageMax] = {};
      std::memcpy(padded, m, len);
      NhRaw(nh_key, padded, whole + kNhUnit, nh_out);
    }
    poly.Blocks(nh_out, 2);
  }
}

// Both helpers work modulo 2^128 with the low word first. A sum smaller than its operand shows a
// carry: 2^64 - 1 plus 1 gives low word 0 and adds 1 to the high word. a[0] is written last
// because the comparison needs its old value.
void Add128(std::uint64_t a[2], const std::uint64_t b[2]) {
  const std::uint64_t lo = a[0] + b[0];
  a[1] = a[1] + b[1] + (lo < a[0] ? 1 : 0);
  a[0] = lo;
}
void Sub128(std::uint64_t a[2], const std::uint64_t b[2]) {
  const std::uint64_t lo = a[0] - b[0];
  a[1] = a[1] - b[1] - (a[0] < b[0] ? 1 : 0);
  a[0] = lo;
}

// Encrypts or decrypts by how the context was set up. EVP_CipherUpdate works on the context's
// state, so two threads must not use the same context at once.
bool AesBlock(void* ctx, std::uint8_t block[16]) {
  int out_len = 0;
  return EVP_CipherUpdate(static_cast<EVP_CIPHER_CTX*>(ctx), block, &out_len, block, 16) == 1 &&
         out_len == 16;
}

}  // namespace

bool CipherPathAvailable(CipherPath path) { return ProcessorHas(path); }

CipherPath ActiveCipherPath() { return Path(); }

const char* CipherPathName(CipherPath path) {
  switch (path) {
    case CipherPath::kPortable:
      return "portable";
    case CipherPath::kAvx2:
      return "AVX2";
    case CipherPath::kAvx512:
      return "AVX-512";
  }
  return "portable";
}

// Affects the whole process. An unsupported path is refused and the current one stays, since
// running its loops would stop on an illegal instruction.
bool SelectCipherPath(CipherPath path) {
  if (!ProcessorHas(path)) return false;
  g_path.store(path, std::memory_order_relaxed);
  return true;
}

void ChaCha12Xor(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> nonce,
                 std::uint64_t counter, std::span<std::uint8_t> data) {
  ChaCha12XorRaw(key.data(), nonce.data(), counter, data.data(), data.size());
}

void HChaCha12(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 16> nonce,
               std::span<std::uint8_t, 32> subkey) {
  HChaCha12Raw(key.data(), nonce.data(), subkey.data());
}

void XChaCha12Xor(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
                  std::uint64_t counter, std::span<std::uint8_t> data) {
  XChaCha12XorRaw(key.data(), nonce.data(), counter, data.data(), data.size());
}

// Bytes past the last whole unit are ignored, so 40 bytes hash as 32. The message may be at most
// 1024 bytes, the length the key covers.
void NhHash(std::span<const std::uint8_t, kNhKeySize> key, std::span<const std::uint8_t> message,
            std::span<std::uint8_t, 32> out) {
  NhRaw(key.data(), message.data(), message.size() & ~(kNhUnit - 1), out.data());
}

Poly1305::Poly1305(std::span<const std::uint8_t, 16> r) {
  const std::uint64_t t0 = Load64(r.data()), t1 = Load64(r.data() + 8);
  // The clamp of r, split into 44 + 44 + 42 bits.
  r0_ = t0 & 0xffc0fffffff;
  r1_ = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffff;
  r2_ = (t1 >> 24) & 0x00ffffffc0f;
  // Products at 2^132 are folded back while multiplying. Since 2^130 equals 5 modulo the prime
  // 2^130 - 5, 2^132 equals 20, hence the factor 5 << 2.
  s1_ = r1_ * (5 << 2);
  s2_ = r2_ * (5 << 2);
}

// Clears only the sum; r stays, so the object can hash another message under the same key.
void Poly1305::Reset() { h0_ = h1_ = h2_ = 0; }

namespace {
// Computes h = (h + block) * r with partial reduction. hibit is the block's 129th bit: 2^40 in the
// top limb, which starts at bit 88, stands for 2^128. Tail blocks pass 0 because their marker is
// already in the bytes.
inline void PolyBlock(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2, std::uint64_t r0,
                      std::uint64_t r1, std::uint64_t r2, std::uint64_t s1, std::uint64_t s2,
                      const std::uint8_t* m, std::uint64_t hibit) {
  const std::uint64_t t0 = Load64(m), t1 = Load64(m + 8);
  h0 += t0 & kMask44;
  h1 += ((t0 >> 44) | (t1 << 20)) & kMask44;
  h2 += ((t1 >> 24) & kMask42) | hibit;
  const u128 d0 = static_cast<u128>(h0) * r0 + static_cast<u128>(h1) * s2 +
                  static_cast<u128>(h2) * s1;
  u128 d1 = static_cast<u128>(h0) * r1 + static_cast<u128>(h1) * r0 + static_cast<u128>(h2) * s2;
  u128 d2 = static_cast<u128>(h0) * r2 + static_cast<u128>(h1) * r1 + static_cast<u128>(h2) * r0;
  std::uint64_t c = static_cast<std::uint64_t>(d0 >> 44);
  h0 = static_cast<std::uint64_t>(d0) & kMask44;
  d1 += c;
  c = static_cast<std::uint64_t>(d1 >> 44);
  h1 = static_cast<std::uint64_t>(d1) & kMask44;
  d2 += c;
  c = static_cast<std::uint64_t>(d2 >> 42);
  h2 = static_cast<std::uint64_t>(d2) & kMask42;
  // The carry out of the top limb has weight 2^130 and returns to the bottom as 5 times itself. h1
  // may end slightly above 44 bits; the next block tolerates that and Finish settles it.
  h0 += c * 5;
  c = h0 >> 44;
  h0 &= kMask44;
  h1 += c;
}
}  // namespace

void Poly1305::Blocks(const std::uint8_t* data, std::size_t blocks) {
  std::uint64_t h0 = h0_, h1 = h1_, h2 = h2_;
  for (std::size_t i = 0; i < blocks; ++i, data += 16) {
    PolyBlock(h0, h1, h2, r0_, r1_, r2_, s1_, s2_, data, std::uint64_t{1} << 40);
  }
  h0_ = h0;
  h1_ = h1;
  h2_ = h2;
}

// A tail shorter than 16 bytes closes the message, so another call may follow only if the sizes so
// far were multiples of 16. For 20 bytes, one whole block is taken, then a block with the last 4
// bytes, a 1 at index 4 and zeros.
void Poly1305::Update(std::span<const std::uint8_t> data) {
  const std::size_t whole = data.size() / 16;
  Blocks(data.data(), whole);
  const std::size_t rest = data.size() % 16;
  if (rest != 0) {
    std::uint8_t last[16] = {};
    std::memcpy(last, data.data() + whole * 16, rest);
    last[rest] = 1;
    PolyBlock(h0_, h1_, h2_, r0_, r1_, r2_, s1_, s2_, last, 0);
  }
}

// Works on copies, so the running state is unchanged. Carries go round twice because the first
// round's fold into h0 can ripple upward again.
std::array<std::uint64_t, 2> Poly1305::Finish() const {
  std::uint64_t h0 = h0_, h1 = h1_, h2 = h2_;
  std::uint64_t c = h1 >> 44;
  h1 &= kMask44;
  h2 += c;
  c = h2 >> 42;
  h2 &= kMask42;
  h0 += c * 5;
  c = h0 >> 44;
  h0 &= kMask44;
  h1 += c;
  c = h1 >> 44;
  h1 &= kMask44;
  h2 += c;
  c = h2 >> 42;
  h2 &= kMask42;
  h0 += c * 5;
  c = h0 >> 44;
  h0 &= kMask44;
  h1 += c;
  // h - p, kept when it does not go negative.
  std::uint64_t g0 = h0 + 5;
  c = g0 >> 44;
  g0 &= kMask44;
  std::uint64_t g1 = h1 + c;
  c = g1 >> 44;
  g1 &= kMask44;
  // g is h + 5 - 2^130, that is h - p. If h is below p, the subtraction wraps and sets bit 63,
  // making keep_g zero; otherwise keep_g is all ones. The masks select h or g without a branch
  // that depends on secret data.
  const std::uint64_t g2 = h2 + c - (std::uint64_t{1} << 42);
  const std::uint64_t keep_g = (g2 >> 63) - 1;
  h0 = (h0 & ~keep_g) | (g0 & keep_g);
  h1 = (h1 & ~keep_g) | (g1 & keep_g);
  h2 = (h2 & ~keep_g) | (g2 & keep_g);
  // Packs the limbs into 128 bits: the first word takes h0 and the low 20 bits of h1, the second
  // the other 24 bits of h1 and the low 40 of h2. The two highest bits fall away.
  return {h0 | (h1 << 44), (h1 >> 20) | (h2 << 24)};
}

// The mask is added modulo 2^128, after the reduction modulo the prime.
void Poly1305Mac(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 16> mask,
                 std::span<const std::uint8_t> message, std::span<std::uint8_t, 16> out) {
  Poly1305 poly(key);
  poly.Update(message);
  auto h = poly.Finish();
  const std::uint64_t s[2] = {Load64(mask.data()), Load64(mask.data() + 8)};
  Add128(h.data(), s);
  Store64(out.data(), h[0]);
  Store64(out.data() + 8, h[1]);
}

// The key is the 16 bytes of r followed by the NH key. No mask is added, so this is the bare hash.
void NhPoly1305(std::span<const std::uint8_t, kNhPoly1305KeySize> key,
                std::span<const std::uint8_t> message, std::span<std::uint8_t, 16> out) {
  Poly1305 poly(key.first<16>());
  NhPolyInto(poly, key.data() + 16, message.data(), message.size());
  const auto h = poly.Finish();
  Store64(out.data(), h[0]);
  Store64(out.data() + 8, h[1]);
}

Adiantum::Adiantum(std::span<const std::uint8_t, kAdiantumKeySize> key) {
  std::memcpy(stream_key_.data(), key.data(), 32);
  // Subkeys: the stream cipher's keystream under nonce 1 || 0...: AES key, the tweak
  // hash's r, the message hash's r, the NH key.
  std::uint8_t derived[32 + 16 + kNhPoly1305KeySize] = {};
  std::uint8_t nonce[24] = {1};
  XChaCha12XorRaw(stream_key_.data(), nonce, 0, derived, sizeof derived);
  std::memcpy(header_r_.data(), derived + 32, 16);
  std::memcpy(message_key_.data(), derived + 48, kNhPoly1305KeySize);
  auto* enc = EVP_CIPHER_CTX_new();
  auto* dec = EVP_CIPHER_CTX_new();
  // The contexts are stored only if both are ready. Otherwise the members stay null, and Encrypt
  // and Decrypt return false; the constructor itself reports nothing. Freeing a null context does
  // nothing.
  if (enc != nullptr && dec != nullptr &&
      EVP_CipherInit_ex(enc, EVP_aes_256_ecb(), nullptr, derived, nullptr, 1) == 1 &&
      EVP_CipherInit_ex(dec, EVP_aes_256_ecb(), nullptr, derived, nullptr, 0) == 1) {
    // Without padding, each 16-byte update returns its block at once. With it, decryption would
    // hold the block back and AesBlock would fail on the output length.
    EVP_CIPHER_CTX_set_padding(enc, 0);
    EVP_CIPHER_CTX_set_padding(dec, 0);
    aes_enc_ = enc;
    aes_dec_ = dec;
  } else {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
  }
  OPENSSL_cleanse(derived, sizeof derived);
}

Adiantum::~Adiantum() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(aes_enc_));
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(aes_dec_));
  OPENSSL_cleanse(stream_key_.data(), stream_key_.size());
  OPENSSL_cleanse(header_r_.data(), header_r_.size());
  OPENSSL_cleanse(message_key_.data(), message_key_.size());
}

void Adiantum::Hash(std::span<const std::uint8_t> tweak, std::span<const std::uint8_t> left,
                    std::uint64_t out[2]) const {
  Poly1305 header(header_r_);
  std::uint8_t length_block[16] = {};
  // The length is hashed in bits, so 4080 bytes enter as 32640. It goes before the tweak because a
  // tweak with a partial last block closes the Poly1305 message.
  Store64(length_block, static_cast<std::uint64_t>(left.size()) * 8);
  header.Blocks(length_block, 1);
  header.Update(tweak);
  const auto ht = header.Finish();

  Poly1305 message(std::span<const std::uint8_t, 16>(message_key_.data(), 16));
  NhPolyInto(message, message_key_.data() + 16, left.data(), left.size());
  const auto hm = message.Finish();
  out[0] = ht[0];
  out[1] = ht[1];
  // The two hashes use separate keys and are joined by addition modulo 2^128, which Encrypt and
  // Decrypt later undo with Sub128.
  Add128(out, hm.data());
}

void Adiantum::StreamXor(std::span<const std::uint8_t, 24> nonce,
                         std::span<std::uint8_t> data) const {
  XChaCha12XorRaw(stream_key_.data(), nonce.data(), 0, data.data(), data.size());
}

bool Adiantum::Encrypt(std::span<const std::uint8_t> tweak, std::span<std::uint8_t> data) {
  // This check must precede the split, as size - 16 would wrap for shorter data;
  // kAdiantumMinMessage has to stay at least 16. For 4096 bytes, left is 4080.
  if (data.size() < kAdiantumMinMessage || aes_enc_ == nullptr) return false;
  const auto left = data.first(data.size() - 16);
  std::uint8_t* right = data.data() + left.size();
  std::uint64_t h[2];
  Hash(tweak, left, h);
  std::uint64_t pm[2] = {Load64(right), Load64(right + 8)};
  Add128(pm, h);
  std::uint8_t nonce[24] = {};
  Store64(nonce, pm[0]);
  Store64(nonce + 8, pm[1]);
  if (!AesBlock(aes_enc_, nonce)) return false;  // nonce[0..16) is now C_M
  // The stream nonce is C_M, a 1 and seven zeros. The constructor's nonce has 0 at this index, so
  // data never shares the keystream the subkeys came from.
  nonce[16] = 1;
  XChaCha12XorRaw(stream_key_.data(), nonce, 0, left.data(), left.size());
  // Hashed again over the encrypted left part. Decrypt sees only that part at first and can
  // rebuild C_M by adding this same hash to the stored right part.
  Hash(tweak, left, h);
  std::uint64_t cr[2] = {Load64(nonce), Load64(nonce + 8)};
  Sub128(cr, h);
  Store64(right, cr[0]);
  Store64(right + 8, cr[1]);
  return true;
}

// Runs the steps of Encrypt backwards under the same tweak. True means only that the cipher ran: a
// wrong key or tweak, or a changed byte, yields noise and not false.
bool Adiantum::Decrypt(std::span<const std::uint8_t> tweak, std::span<std::uint8_t> data) {
  if (data.size() < kAdiantumMinMessage || aes_dec_ == nullptr) return false;
  const auto left = data.first(data.size() - 16);
  std::uint8_t* right = data.data() + left.size();
  std::uint64_t h[2];
  Hash(tweak, left, h);
  std::uint64_t cm[2] = {Load64(right), Load64(right + 8)};
  Add128(cm, h);
  std::uint8_t nonce[24] = {};
  Store64(nonce, cm[0]);
  Store64(nonce + 8, cm[1]);
  nonce[16] = 1;
  // Applying the same keystream again restores the plain left part. This must come before the
  // second hash, which Encrypt took over plaintext.
  XChaCha12XorRaw(stream_key_.data(), nonce, 0, left.data(), left.size());
  std::uint8_t pm_bytes[16];
  std::memcpy(pm_bytes, nonce, 16);
  // The left part is already decrypted here, so after a false return the buffer is in a mixed
  // state and must not be used.
  if (!AesBlock(aes_dec_, pm_bytes)) return false;
  Hash(tweak, left, h);
  std::uint64_t pr[2] = {Load64(pm_bytes), Load64(pm_bytes + 8)};
  Sub128(pr, h);
  Store64(right, pr[0]);
  Store64(right + 8, pr[1]);
  return true;
}

}  // namespace norvessa::database::vfs
