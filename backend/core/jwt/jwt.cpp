/*
 * Issues and checks employee tokens on top of the HMAC codec, under one secret held for the life
 * of the process. GenerateToken writes the account data and times as claims; ValidateToken has
 * ParseHMAC verify the token and then copies the claims into a typed struct.
 */
#include "core/jwt/jwt.h"

#include <cstdio>
#include <cstdlib>

#include "core/base/random.h"
#include "core/jwt/codec.h"
#include "core/security/base64.h"

namespace norvessa::jwt {
namespace {

// The HMAC key is the 44-character padded base64 text of 32 random bytes, taken as bytes.
const std::string& Secret() {
  // A function-local static is initialised once even when several threads arrive together, so
  // every token is signed and checked under the same key.
  static const std::string secret = [] {
    std::string raw = RandomBytes(32);
    if (raw.size() != 32) {
      std::fprintf(stderr, "jwt: failed to generate signing secret: short read\n");
      std::exit(1);
    }
    return security::Base64Encode(raw, security::Padding::kPadded);
  }();
  return secret;
}

std::int64_t UnixSeconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// Touching the secret early makes a failed draw end the program here, not during the first login.
void InitSecret() { (void)Secret(); }

Result<std::string> GenerateToken(std::int64_t user_id, std::string_view uuid,
                                  std::string_view username, std::string_view role,
                                  std::int64_t generation, TimePoint now) {
  std::int64_t issued = UnixSeconds(now);
  Json claims = Json::object();
  claims["userId"] = user_id;
  claims["uuid"] = uuid;
  claims["username"] = username;
  claims["role"] = role;
  claims["generation"] = generation;
  claims["exp"] = issued + kTokenLifetimeSeconds;
  // `nbf` is the issue time in whole seconds, and ParseHMAC floors its clock too, so a token is
  // usable within the second it was issued.
  claims["nbf"] = issued;
  claims["iat"] = issued;
  return SignHS256(claims, Secret());
}

Result<Claims> ValidateToken(std::string_view token, TimePoint now) {
  auto parsed = ParseHMAC(token, Secret(), now);
  if (!parsed) {
    // Only expiry has its own text; a bad signature and a token not valid yet both read "invalid
    // token".
    if (parsed.error().failure == ParseFailure::kExpired) return Failf("token has expired");
    return Failf("invalid token");
  }
  const Json& c = parsed->claims;
  Claims out;
  try {
    // A missing or null claim gives the empty string; a claim of another type makes get throw,
    // which the catch below turns into an error.
    auto text = [&](const char* key) {
      auto it = c.find(key);
      return it != c.end() && !it->is_null() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const char* key) -> std::int64_t {
      auto it = c.find(key);
      // Reading through double accepts 3.0 as well as 3 and drops any fraction.
      return it != c.end() && !it->is_null() ? static_cast<std::int64_t>(it->get<double>()) : 0;
    };
    out.UserID = number("userId");
    out.UUID = text("uuid");
    out.Username = text("username");
    out.Role = text("role");
    out.Generation = number("generation");
    out.ExpiresAt = number("exp");
    out.NotBefore = number("nbf");
    out.IssuedAt = number("iat");
  } catch (const Json::exception&) {
    return Failf("invalid token");  // a claim of the wrong type fails the decode
  }
  return out;
}

}  // namespace norvessa::jwt
