#pragma once

// Vector forms of the cipher's inner loops, for adiantum.cpp only. Each must only be called
// when CipherPathAvailable says its instruction set is there.

#include <cstddef>
#include <cstdint>

namespace norvessa::database::vfs::simd {

// AVX2. XORs the keystream blocks counter .. counter + 7 of the state (words 12 and 13 are
// replaced by the counter) into data[512].
void ChaCha12Xor8(const std::uint32_t state[16], std::uint64_t counter, std::uint8_t* data);

// AVX2. NH over whole 16-byte units; len a multiple of 16, at most 1024.
void Nh(const std::uint8_t* key, const std::uint8_t* m, std::size_t len, std::uint8_t out[32]);

// AVX-512F. XORs the keystream blocks counter .. counter + 15 into data[0 .. len), len at
// most 1024 (the blocks past len are computed and dropped).
void ChaCha12Xor16(const std::uint32_t state[16], std::uint64_t counter, std::uint8_t* data,
                   std::size_t len);

// AVX-512F. NH over whole 16-byte units; len a multiple of 16, at most 1024.
void Nh16(const std::uint8_t* key, const std::uint8_t* m, std::size_t len, std::uint8_t out[32]);

}  // namespace norvessa::database::vfs::simd
