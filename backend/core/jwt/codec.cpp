/*
 * Signs and verifies compact HMAC tokens, whose three parts are base64url text joined by dots.
 * SignHS256 encodes header and claims and signs that encoded text; ParseHMAC splits the token,
 * picks the digest from the header's `alg`, recomputes the signature over the same text and only
 * then judges the times. The first failing check decides the error.
 */
#include "core/jwt/codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>

#include "core/security/base64.h"

namespace norvessa::jwt {
namespace {

// A null result means the method is refused; that covers "none", and the empty string ParseHMAC
// passes when `alg` is missing or not text.
const EVP_MD* DigestFor(std::string_view alg) {
  if (alg == "HS256") return EVP_sha256();
  if (alg == "HS384") return EVP_sha384();
  if (alg == "HS512") return EVP_sha512();
  return nullptr;
}

std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  // `len` cuts the buffer to the digest's real size, 32 bytes for SHA-256 and 64 for SHA-512.
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::optional<Json> DecodeObject(std::string_view part) {
  auto bytes = Base64UrlDecode(part);
  if (!bytes) return std::nullopt;
  // With exceptions off, bad JSON comes back as a discarded value, so untidy input ends as nullopt
  // rather than a throw.
  Json j = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// A registered time claim: absent, or a number of seconds.
std::optional<std::optional<double>> TimeClaim(const Json& claims, const char* name) {
  // The outer optional is empty when the claim has the wrong type, the inner one when it is absent
  // or null. Callers must test the outer before reading the inner.
  auto it = claims.find(name);
  if (it == claims.end() || it->is_null()) return std::optional<double>{};
  if (!it->is_number()) return std::nullopt;
  return std::optional<double>(it->get<double>());
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  std::string s = security::Base64Encode(bytes, security::Padding::kUnpadded);
  for (char& c : s) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return s;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    // The standard alphabet's own characters and padding are refused before the mapping below;
    // afterwards a sent "+" could not be told from a mapped "-".
    if (c == '+' || c == '/' || c == '=') return std::nullopt;
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  return security::Base64Decode(s, security::Padding::kUnpadded);
}

std::string SignHS256(const Json& claims, std::string_view key) {
  Json header = Json::object();
  header["alg"] = "HS256";
  header["typ"] = "JWT";
  std::string signing_input = Base64UrlEncode(header.dump()) + "." + Base64UrlEncode(claims.dump());
  return signing_input + "." + Base64UrlEncode(Hmac(EVP_sha256(), key, signing_input));
}

std::expected<Parsed, ParseError> ParseHMAC(std::string_view token, std::string_view key,
                                            TimePoint now) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::unexpected(ParseError{});
  auto second = token.find('.', first + 1);
  // Exactly two dots are required: "a.b" and "a.b.c.d" both fail here.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected(ParseError{});
  }
  auto header = DecodeObject(token.substr(0, first));
  if (!header) return std::unexpected(ParseError{});
  auto claims = DecodeObject(token.substr(first + 1, second - first - 1));
  if (!claims) return std::unexpected(ParseError{});
  auto alg_it = header->find("alg");
  std::string alg =
      alg_it != header->end() && alg_it->is_string() ? alg_it->get<std::string>() : "";
  const EVP_MD* md = DigestFor(alg);
  if (md == nullptr) return std::unexpected(ParseError{ParseFailure::kUnexpectedMethod, alg});
  auto signature = Base64UrlDecode(token.substr(second + 1));
  if (!signature) return std::unexpected(ParseError{ParseFailure::kMalformed, alg});
  // The HMAC covers the text as received, up to the second dot. Dumping the parsed JSON again
  // could change spacing or key order and break a valid signature.
  std::string expected = Hmac(md, key, token.substr(0, second));
  // Sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both buffers.
  // Its running time does not depend on where they differ.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::unexpected(ParseError{ParseFailure::kSignature, alg});
  }
  double now_s = std::chrono::duration<double>(now.time_since_epoch()).count();
  auto exp = TimeClaim(*claims, "exp");
  auto nbf = TimeClaim(*claims, "nbf");
  if (!exp || !nbf) return std::unexpected(ParseError{ParseFailure::kMalformed, alg});
  // The clock is floored to whole seconds. With `exp` 100, a time of 99.9 still passes and 100.0
  // is expired; an absent claim sets no limit.
  if (*exp && std::floor(now_s) >= **exp) {
    return std::unexpected(ParseError{ParseFailure::kExpired, alg});
  }
  // With `nbf` 100, a time of 99.9 is too early and 100.0 passes.
  if (*nbf && std::floor(now_s) < **nbf) {
    return std::unexpected(ParseError{ParseFailure::kNotValidYet, alg});
  }
  return Parsed{std::move(*header), std::move(*claims)};
}

std::string_view Describe(const ParseError& error) {
  switch (error.failure) {
    case ParseFailure::kMalformed:
      return "token is malformed";
    case ParseFailure::kUnexpectedMethod:
      return "signing method is not HMAC";
    case ParseFailure::kSignature:
      return "token signature is invalid";
    case ParseFailure::kExpired:
      return "token is expired";
    case ParseFailure::kNotValidYet:
      return "token is not valid yet";
  }
  return "token is invalid";
}

}  // namespace norvessa::jwt
