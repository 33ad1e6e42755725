#pragma once

// Employee tokens: issued at login, valid 24 hours, signed under a secret drawn once per
// process and never written anywhere, so a restart of the program ends every session.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"

namespace norvessa::jwt {

struct Claims {
  std::int64_t UserID = 0;
  std::string UUID;
  std::string Username;
  std::string Role;
  // The account's token generation when the token was issued (claim "generation"; absent
  // reads as 0). A password change or a deactivation raises the account's, which ends the
  // tokens issued before it.
  std::int64_t Generation = 0;
  std::int64_t ExpiresAt = 0;
  std::int64_t NotBefore = 0;
  std::int64_t IssuedAt = 0;
};

inline constexpr std::int64_t kTokenLifetimeSeconds = 24 * 3600;

Result<std::string> GenerateToken(std::int64_t user_id, std::string_view uuid,
                                  std::string_view username, std::string_view role,
                                  std::int64_t generation = 0,
                                  TimePoint now = std::chrono::system_clock::now());

// "token has expired" or "invalid token".
Result<Claims> ValidateToken(std::string_view token,
                             TimePoint now = std::chrono::system_clock::now());

// Draws the secret if it was not drawn yet; the program calls it at start.
void InitSecret();

}  // namespace norvessa::jwt
