// The manager's administrator gate for stopping and restarting the server.

#include "core/database/models/queries.h"
#include "core/middleware/middleware.h"
#include "modules/server/server.h"

namespace norvessa::server {

// Incomplete only when the lookup works and finds no administrator: a failed lookup must
// not open the gate.
bool ServerAppManager::SetupComplete() {
  models::Queries q(*db_);
  auto admins = q.ListEmployeesByRole("admin");
  return !admins || !admins->empty();
}

Status ServerAppManager::RequireAdmin(const std::string& employee_token) {
  if (!SetupComplete()) return Ok();
  auto employee = middleware::ValidateEmployeeToken(*db_, employee_token);
  if (!employee) return Failf("employee authentication required");
  if (employee->Role != "admin") return Failf("admin role required");
  return Ok();
}

}  // namespace norvessa::server
