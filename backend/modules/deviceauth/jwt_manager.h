#pragma once

// Station session tokens: issued to a paired station, checked on every request of the
// clinic's interface. The secret is drawn when the manager is made and never stored, so a
// restart of the server station's program makes every station pair again.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::deviceauth {

inline constexpr std::string_view kInstallationIdKey = "installation_id";

struct Claims {
  std::string AccountID;
  std::string InstallationID;
  std::int64_t Exp = 0;
  std::int64_t Iat = 0;
  NV_JSON_FIELDS(Claims, NV_FIELD("account_id", AccountID),
                 NV_FIELD("installation_id", InstallationID), NV_FIELD("exp", Exp),
                 NV_FIELD("iat", Iat))
};

class JWTManager {
 public:
  explicit JWTManager(std::shared_ptr<const Clock> clock = SystemClock::Shared());

  // Ends at 23:59:59 local time: today when issued before noon, else tomorrow.
  Result<std::string> GenerateToken(std::string_view account_id,
                                    std::string_view installation_id) const;
  // "invalid token: <reason>" or "invalid token claims".
  Result<Claims> ValidateToken(std::string_view token) const;
  void RotateSecret();

 private:
  std::shared_ptr<const Clock> clock_;
  mutable std::shared_mutex mu_;
  std::string secret_;
};

// 23:59:59 local time of the day of `now` (before noon) or of the next day, in Unix seconds.
std::int64_t StationTokenExpiry(TimePoint now);

}  // namespace norvessa::deviceauth
