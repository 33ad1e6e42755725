#include "core/base/link_id.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <string>

namespace norvessa {
namespace {

// 6b1b5b1a-9f7e-4e9a-8a3b-2f6c9d4a7e10
constexpr std::array<std::uint8_t, 16> kLinkNamespace = {0x6b, 0x1b, 0x5b, 0x1a, 0x9f, 0x7e,
                                                         0x4e, 0x9a, 0x8a, 0x3b, 0x2f, 0x6c,
                                                         0x9d, 0x4a, 0x7e, 0x10};

}  // namespace

std::string LinkUUID(std::string_view name) {
  std::string input(kLinkNamespace.begin(), kLinkNamespace.end());
  input.append(name);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace norvessa
