// The cipher's two inner loops with AVX2: ChaCha12 eight blocks at a time and NH with its
// four passes two to a register. Compiled for AVX2 whatever the build's target; they are
// only called once the processor is known to have it (adiantum.cpp).

// Everything included before the pragma, so no inline function of a header is compiled
// (and possibly kept by the linker for the whole program) with AVX2 instructions.
#include <immintrin.h>

#include "core/database/vfs/adiantum_simd.h"

// Clang has no target pragma: it gives every function that follows the attribute instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace norvessa::database::vfs::simd {
namespace {

inline __m256i Rotl16(__m256i v) {
  const __m256i m = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                     0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  return _mm256_shuffle_epi8(v, m);
}
inline __m256i Rotl8(__m256i v) {
  const __m256i m = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0,
                                     1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
  return _mm256_shuffle_epi8(v, m);
}
template <int N>
inline __m256i Rotl(__m256i v) {
  return _mm256_or_si256(_mm256_slli_epi32(v, N), _mm256_srli_epi32(v, 32 - N));
}

inline void Quarter(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = _mm256_add_epi32(a, b);
  d = Rotl16(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = Rotl<12>(_mm256_xor_si256(b, c));
  a = _mm256_add_epi32(a, b);
  d = Rotl8(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = Rotl<7>(_mm256_xor_si256(b, c));
}

// Four word vectors (one word of eight blocks each) to four vectors that each hold those
// four words of block k in the low half and of block k + 4 in the high half.
inline void Transpose4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  const __m256i t0 = _mm256_unpacklo_epi32(a, b);
  const __m256i t1 = _mm256_unpackhi_epi32(a, b);
  const __m256i t2 = _mm256_unpacklo_epi32(c, d);
  const __m256i t3 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(t0, t2);
  b = _mm256_unpackhi_epi64(t0, t2);
  c = _mm256_unpacklo_epi64(t1, t3);
  d = _mm256_unpackhi_epi64(t1, t3);
}

inline void XorStore(std::uint8_t* p, __m256i v) {
  auto* q = reinterpret_cast<__m256i*>(p);
  _mm256_storeu_si256(q, _mm256_xor_si256(_mm256_loadu_si256(q), v));
}

}  // namespace

void ChaCha12Xor8(const std::uint32_t state[16], std::uint64_t counter, std::uint8_t* data) {
  __m256i x[16];
  for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
  alignas(32) std::uint32_t lo[8], hi[8];
  for (int j = 0; j < 8; ++j) {
    const std::uint64_t c = counter + static_cast<std::uint64_t>(j);
    lo[j] = static_cast<std::uint32_t>(c);
    hi[j] = static_cast<std::uint32_t>(c >> 32);
  }
  x[12] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
  x[13] = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
  __m256i orig[16];
  for (int i = 0; i < 16; ++i) orig[i] = x[i];
  for (int r = 0; r < 6; ++r) {
    Quarter(x[0], x[4], x[8], x[12]);
    Quarter(x[1], x[5], x[9], x[13]);
    Quarter(x[2], x[6], x[10], x[14]);
    Quarter(x[3], x[7], x[11], x[15]);
    Quarter(x[0], x[5], x[10], x[15]);
    Quarter(x[1], x[6], x[11], x[12]);
    Quarter(x[2], x[7], x[8], x[13]);
    Quarter(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], orig[i]);
  for (int i = 0; i < 16; i += 4) Transpose4(x[i], x[i + 1], x[i + 2], x[i + 3]);
  // x[k], x[4 + k], x[8 + k], x[12 + k] now hold words 0-3, 4-7, 8-11, 12-15 of blocks
  // k (low halves) and k + 4 (high halves).
  for (int k = 0; k < 4; ++k) {
    std::uint8_t* low = data + 64 * k;
    std::uint8_t* high = data + 64 * (k + 4);
    XorStore(low, _mm256_permute2x128_si256(x[k], x[4 + k], 0x20));
    XorStore(low + 32, _mm256_permute2x128_si256(x[8 + k], x[12 + k], 0x20));
    XorStore(high, _mm256_permute2x128_si256(x[k], x[4 + k], 0x31));
    XorStore(high + 32, _mm256_permute2x128_si256(x[8 + k], x[12 + k], 0x31));
  }
}

void Nh(const std::uint8_t* key, const std::uint8_t* m, std::size_t len, std::uint8_t out[32]) {
  // Passes 0 and 1 in `s01`, 2 and 3 in `s23`; each pass's sum is split over the two
  // 64-bit lanes of its half and added at the end.
  __m256i s01 = _mm256_setzero_si256();
  __m256i s23 = _mm256_setzero_si256();
  for (std::size_t off = 0; off < len; off += 16, m += 16, key += 16) {
    const __m256i msg =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
    const __m256i t01 =
        _mm256_add_epi32(msg, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
    const __m256i t23 =
        _mm256_add_epi32(msg, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + 32)));
    // (w0, w1, w2, w3) -> (w0, w2, w1, w3): each 64-bit lane then multiplies its two words.
    const __m256i a01 = _mm256_shuffle_epi32(t01, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i a23 = _mm256_shuffle_epi32(t23, _MM_SHUFFLE(3, 1, 2, 0));
    s01 = _mm256_add_epi64(s01, _mm256_mul_epu32(a01, _mm256_srli_epi64(a01, 32)));
    s23 = _mm256_add_epi64(s23, _mm256_mul_epu32(a23, _mm256_srli_epi64(a23, 32)));
  }
  // Lanes (0, 1), (2, 3) of s01 are passes 0 and 1; the same for s23.
  const __m256i swapped01 = _mm256_shuffle_epi32(s01, _MM_SHUFFLE(1, 0, 3, 2));
  const __m256i swapped23 = _mm256_shuffle_epi32(s23, _MM_SHUFFLE(1, 0, 3, 2));
  const __m256i sum01 = _mm256_add_epi64(s01, swapped01);  // pass sums in lanes 0 and 2
  const __m256i sum23 = _mm256_add_epi64(s23, swapped23);
  const __m256i packed = _mm256_unpacklo_epi64(sum01, sum23);  // 0, 2 | 1, 3
  const __m256i ordered = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ordered);
}

}  // namespace norvessa::database::vfs::simd

#if defined(__clang__)
#pragma clang attribute pop
#endif
