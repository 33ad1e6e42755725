#include "modules/deviceauth/jwt_manager.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include "core/base/random.h"
#include "core/jwt/codec.h"

namespace norvessa::deviceauth {

JWTManager::JWTManager(std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), secret_(RandomBytes(32)) {}

std::int64_t StationTokenExpiry(TimePoint now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  bool afternoon = local.tm_hour >= 12;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  local.tm_isdst = -1;
  std::int64_t end_of_day = static_cast<std::int64_t>(std::mktime(&local));
  // "That instant plus 24 hours", as elapsed time.
  return afternoon ? end_of_day + 24 * 3600 : end_of_day;
}

Result<std::string> JWTManager::GenerateToken(std::string_view account_id,
                                              std::string_view installation_id) const {
  std::shared_lock lock(mu_);
  TimePoint now = clock_->Now();
  Json claims = Json::object();
  claims["account_id"] = account_id;
  claims[std::string(kInstallationIdKey)] = installation_id;
  claims["exp"] = StationTokenExpiry(now);
  claims["iat"] = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return jwt::SignHS256(claims, secret_);
}

Result<Claims> JWTManager::ValidateToken(std::string_view token) const {
  std::shared_lock lock(mu_);
  auto parsed = jwt::ParseHMAC(token, secret_, clock_->Now());
  if (!parsed) {
    if (parsed.error().failure == jwt::ParseFailure::kUnexpectedMethod) {
      return Failf("invalid token: unexpected signing method: {}", parsed.error().alg);
    }
    return Failf("invalid token: {}", jwt::Describe(parsed.error()));
  }
  const Json& c = parsed->claims;
  auto text = [&](std::string_view key) {
    auto it = c.find(key);
    return it != c.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto number = [&](std::string_view key) -> std::int64_t {
    auto it = c.find(key);
    return it != c.end() && it->is_number()
               ? static_cast<std::int64_t>(std::trunc(it->get<double>()))
               : 0;
  };
  return Claims{text("account_id"), text(kInstallationIdKey), number("exp"), number("iat")};
}

void JWTManager::RotateSecret() {
  std::string fresh = RandomBytes(32);
  std::unique_lock lock(mu_);
  secret_ = std::move(fresh);
}

}  // namespace norvessa::deviceauth
