#include "core/base/link_id.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace norvessa {
namespace {

// 6b1b5b1a-9f7e-4e9a-8a3b-2f6c9d4a7e10
constexpr std::array<std::uint8_t, 16> kLinkNamespace = {
    0x6b, 0x1b, 0x5b, 0x1a, 0x9f, 0x7e, 0x4e, 0x9a, 0x8a, 0x3b, 0x2f, 0x6c, 0x9d, 0x4a, 0x7e, 0x10};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// SHA-1 through a digest context fetched once per thread: the one-shot SHA1() looks the
// algorithm up again on every call, which a scan of thousands of pairs pays each time.
void Sha1(const std::string& input, unsigned char* digest) {
  struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  thread_local std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  if (ctx && md && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
      EVP_DigestUpdate(ctx.get(), input.data(), input.size()) == 1 &&
      EVP_DigestFinal_ex(ctx.get(), digest, nullptr) == 1) {
    return;
  }
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
}

}  // namespace

UUIDBytes LinkUUIDBytes(std::initializer_list<std::string_view> name_parts, std::string& scratch) {
  scratch.assign(kLinkNamespace.begin(), kLinkNamespace.end());
  for (std::string_view part : name_parts) scratch.append(part);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  Sha1(scratch, digest.data());
  UUIDBytes out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = digest[i];
  out[6] = static_cast<std::uint8_t>((out[6] & 0x0f) | 0x50);
  out[8] = static_cast<std::uint8_t>((out[8] & 0x3f) | 0x80);
  return out;
}

std::string LinkUUID(std::string_view name) {
  std::string scratch;
  const UUIDBytes id = LinkUUIDBytes({name}, scratch);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 0x0f]);
  }
  return out;
}

std::optional<UUIDBytes> ParseUUID(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  UUIDBytes out{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (IsHyphenAt(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0 || IsHyphenAt(i + 1)) return std::nullopt;
    out[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return out;
}

}  // namespace norvessa
