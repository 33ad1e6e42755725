// The cipher's two inner loops with AVX-512 (the foundation set only): ChaCha12 sixteen
// blocks at a time with the native rotate, and NH with its four passes in one register.
// Compiled for AVX-512 whatever the build's target; they are only called once the
// processor is known to have it (adiantum.cpp).

// Everything included before the pragma, so no inline function of a header is compiled
// (and possibly kept by the linker for the whole program) with AVX-512 instructions.
#include <immintrin.h>

#include "core/database/vfs/adiantum_simd.h"

// Clang has no target pragma: it gives every function that follows the attribute instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC target("avx512f")
// GCC 12's rotate intrinsic passes an "undefined" vector it then warns about.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace norvessa::database::vfs::simd {
namespace {

inline void Quarter16(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
  a = _mm512_add_epi32(a, b);
  d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
  c = _mm512_add_epi32(c, d);
  b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
  a = _mm512_add_epi32(a, b);
  d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
  c = _mm512_add_epi32(c, d);
  b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

// Within each 128-bit lane: four word vectors to four vectors holding words 0-3 of one block
// each. Register k then holds, in lane l, the four words of block 4l + k.
inline void Transpose4(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
  const __m512i t0 = _mm512_unpacklo_epi32(a, b);
  const __m512i t1 = _mm512_unpackhi_epi32(a, b);
  const __m512i t2 = _mm512_unpacklo_epi32(c, d);
  const __m512i t3 = _mm512_unpackhi_epi32(c, d);
  a = _mm512_unpacklo_epi64(t0, t2);
  b = _mm512_unpackhi_epi64(t0, t2);
  c = _mm512_unpacklo_epi64(t1, t3);
  d = _mm512_unpackhi_epi64(t1, t3);
}

// The 4 x 4 transpose of 128-bit lanes: out[l] = (a0.l, a1.l, a2.l, a3.l).
inline void TransposeLanes(__m512i a0, __m512i a1, __m512i a2, __m512i a3, __m512i out[4]) {
  const __m512i t0 = _mm512_shuffle_i32x4(a0, a1, 0x44);  // a0.0 a0.1 a1.0 a1.1
  const __m512i t1 = _mm512_shuffle_i32x4(a0, a1, 0xee);  // a0.2 a0.3 a1.2 a1.3
  const __m512i t2 = _mm512_shuffle_i32x4(a2, a3, 0x44);
  const __m512i t3 = _mm512_shuffle_i32x4(a2, a3, 0xee);
  out[0] = _mm512_shuffle_i32x4(t0, t2, 0x88);
  out[1] = _mm512_shuffle_i32x4(t0, t2, 0xdd);
  out[2] = _mm512_shuffle_i32x4(t1, t3, 0x88);
  out[3] = _mm512_shuffle_i32x4(t1, t3, 0xdd);
}

// One 16-byte unit of NH for the four passes at once: pass p adds key bytes 16p .. 16p + 15
// of this unit, so the passes read 64 bytes.
inline __m512i NhUnit(const std::uint8_t* k, const std::uint8_t* msg) {
  const __m512i t = _mm512_add_epi32(
      _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(msg))),
      _mm512_loadu_si512(k));
  // (w0, w1, w2, w3) -> (w0, w2, w1, w3): each 64-bit half then multiplies its two words.
  const __m512i a = _mm512_shuffle_epi32(t, _MM_PERM_DBCA);
  return _mm512_mul_epu32(a, _mm512_srli_epi64(a, 32));
}

}  // namespace

void ChaCha12Xor16(const std::uint32_t state[16], std::uint64_t counter, std::uint8_t* data,
                   std::size_t len) {
  __m512i x[16];
  for (int i = 0; i < 16; ++i) x[i] = _mm512_set1_epi32(static_cast<int>(state[i]));
  // Words 12 and 13 of block j: the 64-bit counter + j, the carry included.
  const __m512i lanes = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
  const __m512i base = _mm512_set1_epi64(static_cast<long long>(counter));
  const __m512i c_lo = _mm512_add_epi64(base, lanes);                                // blocks 0-7
  const __m512i c_hi = _mm512_add_epi64(base, _mm512_add_epi64(lanes, _mm512_set1_epi64(8)));
  const __m512i pick_low = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                             28, 30);
  const __m512i pick_high = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27,
                                              29, 31);
  x[12] = _mm512_permutex2var_epi32(c_lo, pick_low, c_hi);
  x[13] = _mm512_permutex2var_epi32(c_lo, pick_high, c_hi);
  __m512i orig[16];
  for (int i = 0; i < 16; ++i) orig[i] = x[i];
  for (int r = 0; r < 6; ++r) {
    Quarter16(x[0], x[4], x[8], x[12]);
    Quarter16(x[1], x[5], x[9], x[13]);
    Quarter16(x[2], x[6], x[10], x[14]);
    Quarter16(x[3], x[7], x[11], x[15]);
    Quarter16(x[0], x[5], x[10], x[15]);
    Quarter16(x[1], x[6], x[11], x[12]);
    Quarter16(x[2], x[7], x[8], x[13]);
    Quarter16(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) x[i] = _mm512_add_epi32(x[i], orig[i]);
  for (int i = 0; i < 16; i += 4) Transpose4(x[i], x[i + 1], x[i + 2], x[i + 3]);
  // Block 4l + k is lane l of x[k], x[4 + k], x[8 + k], x[12 + k] (words 0-3, 4-7, 8-11,
  // 12-15).
  alignas(64) std::uint8_t tail[64];
  for (int k = 0; k < 4; ++k) {
    __m512i blocks[4];
    TransposeLanes(x[k], x[4 + k], x[8 + k], x[12 + k], blocks);
    for (int l = 0; l < 4; ++l) {
      const std::size_t at = 64 * static_cast<std::size_t>(4 * l + k);
      if (at >= len) continue;
      std::uint8_t* p = data + at;
      if (len - at >= 64) {
        _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), blocks[l]));
      } else {
        _mm512_store_si512(tail, blocks[l]);
        for (std::size_t i = 0; i < len - at; ++i) p[i] ^= tail[i];
      }
    }
  }
}

void Nh16(const std::uint8_t* key, const std::uint8_t* m, std::size_t len, std::uint8_t out[32]) {
  // Lane p (128 bits) of a sum is pass p, split over its two 64-bit halves; two sums so
  // consecutive units do not wait on each other's addition.
  __m512i s0 = _mm512_setzero_si512();
  __m512i s1 = _mm512_setzero_si512();
  std::size_t off = 0;
  for (; off + 32 <= len; off += 32) {
    s0 = _mm512_add_epi64(s0, NhUnit(key + off, m + off));
    s1 = _mm512_add_epi64(s1, NhUnit(key + off + 16, m + off + 16));
  }
  if (off < len) s0 = _mm512_add_epi64(s0, NhUnit(key + off, m + off));
  const __m512i s = _mm512_add_epi64(s0, s1);
  const __m512i halves = _mm512_add_epi64(s, _mm512_shuffle_epi32(s, _MM_PERM_BADC));
  // Every 64-bit half of lane p now holds pass p's sum; keep the even ones.
  const __m512i packed = _mm512_maskz_compress_epi64(0x55, halves);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(packed));
}

}  // namespace norvessa::database::vfs::simd

#if defined(__clang__)
#pragma clang attribute pop
#endif
