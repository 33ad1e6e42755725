/*
 * Guards that run before route handlers: they identify the employee behind a request, check the
 * role and slow down repeated failures. RequireEmployee validates the token against the database
 * and stores an Employee in the request context; RequireRole reads it back through GetEmployee, so
 * it has to run after it. RateLimitFailures wraps the rest of the chain and counts failed answers
 * in a mutex-guarded IPRateLimiter.
 */
#include "core/middleware/middleware.h"

#include "core/database/models/queries.h"
#include "core/jwt/jwt.h"
#include "core/security/security.h"

namespace norvessa::middleware {
namespace {

// The `name` of the role object; empty when the value is not a JSON object with a text name.
std::string ParseRoleName(const std::optional<std::string>& role) {
  // Every way of failing ends in an empty name, which RequireRole refuses unless the empty string
  // is itself listed.
  if (!role) return {};
  Json j = Json::parse(*role, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return {};
  auto it = j.find("name");
  if (it == j.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

Result<EmployeeSession> ValidateEmployeeSession(database::Dbtx& db, std::string_view token,
                                                TimePoint now) {
  if (token.size() >= 7 && token.starts_with("Bearer ")) token.remove_prefix(7);
  // The token is verified before the database is asked, so the UUID used for the lookup comes from
  // a signed claim.
  NV_ASSIGN_OR_RETURN(jwt::Claims claims, jwt::ValidateToken(token, now));
  models::Queries q(db);
  auto row = q.GetEmployeeByUUID(claims.UUID);
  if (!row) return Failf("employee no longer exists");
  if (row->IsActive == 0) return Failf("employee account is deactivated");
  // Any difference ends the token, not just a lower number: one issued at generation 3 fails once
  // the row says 4.
  if (claims.Generation != row->TokenGeneration) return Failf("{}", kTokenSuperseded);
  // The role comes from the row just read, while ID and username are taken from the claims.
  return EmployeeSession{
      Employee{claims.UserID, claims.UUID, claims.Username, ParseRoleName(row->Role)},
      claims.ExpiresAt};
}

Result<Employee> ValidateEmployeeToken(database::Dbtx& db, std::string_view token) {
  NV_ASSIGN_OR_RETURN(EmployeeSession session, ValidateEmployeeSession(db, token));
  return std::move(session.employee);
}

std::pair<Employee, bool> GetEmployee(const http::Context& c) {
  const std::any* v = c.Get(kEmployeeKey);
  if (v == nullptr) return {Employee{}, false};
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, and it needs
  // exactly the type RequireEmployee stored.
  if (const auto* e = std::any_cast<Employee>(v)) return {*e, true};
  return {Employee{}, false};
}

Status VerifyEmployeePassword(database::Dbtx& db, std::string_view employee_uuid,
                              std::string_view password) {
  models::Queries q(db);
  auto row = q.GetEmployeeByUUID(employee_uuid);
  if (!row) return Failf("employee not found");
  auto match = security::VerifyPassword(row->PasswordHash, password);
  // A check that could not be carried out and a wrong password get the same text.
  if (!match || !*match) return Failf("incorrect password");
  return Ok();
}

http::Handler RequireEmployee(database::Dbtx& db, std::vector<std::string> skip_paths) {
  // `db` is captured by reference and must outlive the handler; the path list is moved in and
  // owned by it.
  return [&db, skip = std::move(skip_paths)](http::Context& c) {
    for (const auto& p : skip) {
      // No employee is stored on a skipped path, so RequireRole would answer 403 there.
      if (c.request().path == p) return;
    }
    std::string_view token = c.request().Header("X-USER-TOKEN");
    if (token.empty()) {
      c.AbortWithError(401, "Employee authentication required");
      return;
    }
    auto employee = ValidateEmployeeToken(db, token);
    if (!employee) {
      // The interface ends its login session on either text.
      c.AbortWithError(401, employee.error().message == kTokenSuperseded
                                ? kSessionExpired
                                : std::string_view("Invalid or expired session"));
      return;
    }
    c.Set(std::string(kEmployeeKey), *employee);
  };
}

http::Handler RequireRole(std::initializer_list<std::string_view> roles) {
  // The names are copied into owned strings because the initializer list's storage does not
  // outlast the call that builds the handler.
  std::set<std::string, std::less<>> allowed(roles.begin(), roles.end());
  return [allowed = std::move(allowed)](http::Context& c) {
    auto [employee, found] = GetEmployee(c);
    if (!found || !allowed.contains(employee.Role)) {
      c.AbortWithError(403, "You don't have access to this");
    }
  };
}

IPRateLimiter::IPRateLimiter(int max, std::chrono::nanoseconds window,
                             std::shared_ptr<const Clock> clock)
    : max_(max), window_(window), clock_(std::move(clock)) {}

bool IPRateLimiter::Allowed(const std::string& address) {
  std::lock_guard lock(mu_);
  auto it = failures_.find(address);
  // An address without failures gets the same answer as a count of zero would below; a `max` of 0
  // refuses everyone.
  if (it == failures_.end()) return max_ > 0;
  TimePoint now = clock_->Now();
  // Times are appended in order, so expired ones sit at the front. With 5 failures per 60 seconds
  // at 0, 10, 20, 30 and 40, the address is still refused at 60, since the first is not yet older
  // than the window, and allowed at 61 with four left.
  auto& list = it->second;
  while (!list.empty() && now - list.front() > window_) list.pop_front();
  // The count is taken before the erase, which destroys the deque `list` refers to.
  std::size_t kept = list.size();
  if (kept == 0) failures_.erase(it);
  return kept < static_cast<std::size_t>(max_);
}

void IPRateLimiter::RecordFailure(const std::string& address) {
  std::lock_guard lock(mu_);
  failures_[address].push_back(clock_->Now());
}

std::shared_ptr<IPRateLimiter> NewIPRateLimiter(int max, std::chrono::nanoseconds window,
                                                std::shared_ptr<const Clock> clock) {
  return std::make_shared<IPRateLimiter>(max, window, std::move(clock));
}

http::Handler RateLimitFailures(std::shared_ptr<IPRateLimiter> limiter) {
  return [limiter = std::move(limiter)](http::Context& c) {
    const std::string& key = c.request().remote_address;
    // A refused request returns before anything is recorded, so retrying while blocked does not
    // prolong the wait.
    if (!limiter->Allowed(key)) {
      c.AbortWithError(429, "Too many attempts. Please wait a moment and try again.");
      return;
    }
    try {
      // The rest of the chain runs inside this call, which is why the status can be read
      // afterwards.
      c.Next();
    } catch (...) {
      limiter->RecordFailure(key);  // answered 500 by the crash recovery outside
      throw;
    }
    if (c.response().status >= 400) limiter->RecordFailure(key);
  };
}

std::shared_ptr<IPRateLimiter> LoginLimiter() {
  // The static makes all callers share one set of counts, so failures on different routes using it
  // add up.
  static const auto limiter = NewIPRateLimiter(5, std::chrono::seconds(60));
  return limiter;
}

}  // namespace norvessa::middleware
