/*
 * Converts bytes to base64 text and back. Encoding takes three bytes at a time as a 24-bit number
 * and writes it as four 6-bit digits, then handles a rest of one or two bytes. Decoding first
 * filters the text and settles the padding, and only then turns digits into bytes, so refused text
 * yields no partial output.
 */
#include "core/security/base64.h"

#include <array>
#include <cstdint>

namespace norvessa::security {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of the alphabet: 0 to 63 for a digit, -1 for any other byte. With 256 entries, each
// unsigned char is a valid index.
constexpr std::array<std::int8_t, 256> MakeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = MakeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes, Padding padding) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Without the step through unsigned char, a byte above 127 could be sign-extended and spoil the
  // neighbouring digits.
  auto b = [&](size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "foo" is 0x666f6f, which splits into 25, 38, 61 and 47: "Zm9v".
    std::uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = b(i) << 16;
    if (rest == 2) v |= b(i + 1) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
    if (padding == Padding::kPadded) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text, Padding padding) {
  std::string digits;
  digits.reserve(text.size());
  size_t pad = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (padding == Padding::kUnpadded) return std::nullopt;
      ++pad;
      continue;
    }
    if (pad > 0 || kTable[static_cast<unsigned char>(c)] < 0) return std::nullopt;
    digits.push_back(c);
  }
  size_t rem = digits.size() % 4;
  // A single leftover digit has 6 bits, too few for a byte.
  if (rem == 1) return std::nullopt;
  if (padding == Padding::kPadded) {
    size_t want = rem == 0 ? 0 : 4 - rem;
    if (pad != want) return std::nullopt;
  }
  std::string out;
  out.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : digits) {
    // "Zg" gives 25 and 32, so `acc` is 1632 with 12 bits; shifted right by 4 that is 102, 'f'.
    // The last 4 bits are dropped. Old bits pushed out at the top of `acc` were already written.
    acc = (acc << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace norvessa::security
