#pragma once

// Who a request acts for, and the guards route packages put in front of their handlers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/pool.h"
#include "core/http/http.h"

namespace norvessa::middleware {

inline constexpr std::string_view kEmployeeKey = "employee";

struct Employee {
  std::int64_t ID = 0;
  std::string UUID;
  std::string Username;
  std::string Role;
};

// The error of a token issued before its account's password changed or the account was
// deactivated; the employee check answers it with kSessionExpired.
inline constexpr std::string_view kTokenSuperseded = "token was issued before the account changed";
inline constexpr std::string_view kSessionExpired = "Session expired, please log in again";

// A checked employee token: who it acts for and until when.
struct EmployeeSession {
  Employee employee;
  std::int64_t expires_at = 0;  // Unix seconds; the token is refused from then on
};

// The full check of an employee token: signature and times (judged at `now`), then the
// employee's row, read again on every call so a deactivation, a role change or a new
// password counts at once. A leading "Bearer " (that case, one blank) is dropped.
Result<EmployeeSession> ValidateEmployeeSession(database::Dbtx& db, std::string_view token,
                                                TimePoint now = std::chrono::system_clock::now());
Result<Employee> ValidateEmployeeToken(database::Dbtx& db, std::string_view token);

// The employee the employee check stored; false when absent or of another type.
std::pair<Employee, bool> GetEmployee(const http::Context& c);

// "employee not found" or "incorrect password".
Status VerifyEmployeePassword(database::Dbtx& db, std::string_view employee_uuid,
                              std::string_view password);

// Needs X-USER-TOKEN on every path but the exact `skip_paths`.
http::Handler RequireEmployee(database::Dbtx& db, std::vector<std::string> skip_paths);

// Passes only an employee whose role is one of `roles` (exact comparison).
http::Handler RequireRole(std::initializer_list<std::string_view> roles);

// Failed attempts per client address: `max` failures within `window` close the door
// until the oldest counted one is older than `window`.
class IPRateLimiter {
 public:
  IPRateLimiter(int max, std::chrono::nanoseconds window,
                std::shared_ptr<const Clock> clock = SystemClock::Shared());

  bool Allowed(const std::string& address);
  void RecordFailure(const std::string& address);

 private:
  std::mutex mu_;
  std::map<std::string, std::deque<TimePoint>> failures_;
  int max_;
  std::chrono::nanoseconds window_;
  std::shared_ptr<const Clock> clock_;
};

std::shared_ptr<IPRateLimiter> NewIPRateLimiter(
    int max, std::chrono::nanoseconds window,
    std::shared_ptr<const Clock> clock = SystemClock::Shared());

// 429 while the client's address is over the limit; otherwise runs the rest and counts
// an answer of 400 or more as a failure.
http::Handler RateLimitFailures(std::shared_ptr<IPRateLimiter> limiter);

// The login limiter of this process: 5 failures per 60 seconds.
std::shared_ptr<IPRateLimiter> LoginLimiter();

}  // namespace norvessa::middleware
