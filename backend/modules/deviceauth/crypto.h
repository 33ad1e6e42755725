#pragma once

// The primitives under the device identity, all through OpenSSL 3's EVP interface. Byte
// strings are std::string.

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::deviceauth {

inline constexpr std::size_t kX25519KeySize = 32;

std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
// Compares every byte whatever the first difference; different lengths are unequal.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// The X25519 public key of a 32-byte private key.
Result<std::string> X25519PublicKey(std::string_view private_key);
// The raw 32-byte X25519 agreement; an all-zero result (a low-order peer key) is an error.
Result<std::string> X25519Agreement(std::string_view private_key, std::string_view peer_public);

// The cloud request signature both sides compute: HMAC-SHA256 under `key` of method, path
// (as sent, escapes kept, no query), raw account id, installation id, timestamp and the hex
// SHA-256 of the body, joined by line feeds; 64 lower-case hex digits.
std::string CloudRequestSignature(std::string_view key, std::string_view method,
                                  std::string_view path, std::string_view account_id,
                                  std::string_view installation_id, std::string_view timestamp,
                                  std::string_view body);

}  // namespace norvessa::deviceauth
