#include "core/base/random.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace norvessa {

void RandomBytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    std::fputs("fatal: the system random source failed\n", stderr);
    std::abort();
  }
}

std::string RandomBytes(std::size_t n) {
  std::string s(n, '\0');
  RandomBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(s.data()), n));
  return s;
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string RandomHex(std::size_t n) { return HexEncode(RandomBytes(n)); }

std::string NewUuidV7() {
  // Monotonic within the process: a 12-bit counter in rand_a (RFC 9562, method 1) that
  // restarts from a random value each new millisecond.
  static std::mutex mu;
  static std::uint64_t last_ms = 0;
  static std::uint16_t counter = 0;

  std::uint8_t b[16];
  RandomBytes(b);
  std::uint64_t ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::uint16_t seq;
  {
    std::lock_guard lock(mu);
    if (ms > last_ms) {
      last_ms = ms;
      counter = static_cast<std::uint16_t>(((b[6] << 8) | b[7]) & 0x07ff);  // room to grow
    } else {
      ms = last_ms;  // the wall clock stepped back or is in the same millisecond
      if (++counter > 0x0fff) {
        ++last_ms;
        ms = last_ms;
        counter = 0;
      }
    }
    seq = counter;
  }
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  b[6] = static_cast<std::uint8_t>(0x70 | ((seq >> 8) & 0x0f));
  b[7] = static_cast<std::uint8_t>(seq & 0xff);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);

  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return std::string(out, 36);
}

Result<std::string> HexDecode(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return Failf("odd length hex string");
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return Failf("invalid byte in hex string");
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace norvessa
