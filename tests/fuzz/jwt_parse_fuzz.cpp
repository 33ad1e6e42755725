// libFuzzer target for token decoding and verification, the codec under employee and
// station tokens. An input is a would-be token, checked under a fixed key at a fixed
// time. A token that passes must pass again once its claims are signed anew, with the
// same claims; base64url must give back what it was given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/jwt/codec.h"

namespace {
constexpr std::string_view kKey = "fuzz-signing-key-0123456789abcdef";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvessa;
  std::string_view token(reinterpret_cast<const char*>(data), size);
  const TimePoint now = std::chrono::system_clock::from_time_t(1'800'000'000);

  auto again = jwt::Base64UrlDecode(jwt::Base64UrlEncode(token));
  if (!again || *again != token) std::abort();

  auto parsed = jwt::ParseHMAC(token, kKey, now);
  if (!parsed) {
    (void)jwt::Describe(parsed.error());
    return 0;
  }
  if (!parsed->claims.is_object()) std::abort();
  auto resigned = jwt::ParseHMAC(jwt::SignHS256(parsed->claims, kKey), kKey, now);
  if (!resigned || resigned->claims != parsed->claims) std::abort();
  // The same token under another key must not verify.
  if (jwt::ParseHMAC(token, "another key", now)) std::abort();
  return 0;
}
