#pragma once

// Compact JSON web tokens signed with HMAC (HS256, HS384, HS512): the one codec under the
// employee tokens and the station session tokens.

#include <expected>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/json_record.h"

namespace norvessa::jwt {

enum class ParseFailure {
  kMalformed,         // not three base64url parts of JSON objects, or a time claim not a number
  kUnexpectedMethod,  // `alg` outside the HMAC family
  kSignature,         // the signature does not verify under the key
  kExpired,           // `exp` is not in the future
  kNotValidYet,       // `nbf` lies in the future
};

struct Parsed {
  Json header;
  Json claims;
};

struct ParseError {
  ParseFailure failure = ParseFailure::kMalformed;
  std::string alg;  // the header's `alg`, when it could be read
};

// Header {"alg":"HS256","typ":"JWT"}, the claims as given, HMAC-SHA256 under `key`.
std::string SignHS256(const Json& claims, std::string_view key);

// Checks structure, method (any HMAC family member), signature, then `exp` and `nbf`
// against `now`. Claims are returned only when every check passes.
std::expected<Parsed, ParseError> ParseHMAC(std::string_view token, std::string_view key,
                                            TimePoint now);

// The description of a failure, for wrapped error texts.
std::string_view Describe(const ParseError& error);

// base64url without padding, as tokens use it.
std::string Base64UrlEncode(std::string_view bytes);
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace norvessa::jwt
