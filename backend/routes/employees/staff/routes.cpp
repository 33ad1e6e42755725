#include "routes/employees/staff/routes.h"

#include <memory>
#include <optional>
#include <string>

#include "core/helpers/audit.h"
#include "core/middleware/middleware.h"
#include "routes/employees/staff/controllers.h"

namespace norvessa::routes::staff {
namespace {

struct Domain {
  Domain(database::Pool& p, broadcast::Broadcaster& b)
      : pool(&p),
        practitioners(practitioners::NewPractitionerService(p)),
        service(p, practitioners, b),
        controller(service) {}
  database::Pool* pool;
  practitioners::PractitionerService practitioners;
  StaffService service;
  StaffController controller;
};

template <class T>
void writeJSON(http::Context& c, const APIResponse<T>& envelope) {
  http::WriteJSON(c, jsonrec::ToJson(envelope), envelope.success, envelope.error, 400);
}

template <class T>
bool Bind(http::Context& c, T& out) {
  auto decoded = jsonrec::ParseJson<T>(c.request().body);
  if (!decoded) {
    c.JSON(400, http::FailureBody(decoded.error().message));
    return false;
  }
  out = std::move(*decoded);
  return true;
}

// The refusal of a manager's save, or none.
std::optional<std::string> authorizeManagerUpsert(const middleware::Employee& caller,
                                                  const UpsertStaffRequest& request,
                                                  const std::optional<StaffMember>& account) {
  if (!account) {
    if (request.role_name != "assistant") return "Managers can only create assistant accounts";
    return std::nullopt;
  }
  if (account->uuid != caller.UUID && account->role_name != "assistant") {
    return "Managers can only edit their own account or an assistant's";
  }
  if (request.role_name != account->role_name) return "Managers can't change an account's role";
  return std::nullopt;
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto domain = std::make_shared<Domain>(pool, broadcaster);
  auto g = api.Group("/staff", {middleware::RequireRole({"admin", "manager"})});

  g.GET("/list", {[domain](http::Context& c) { writeJSON(c, domain->controller.ListStaff()); }});

  g.POST("/upsert", {[domain](http::Context& c) {
           UpsertStaffRequest request;
           if (!Bind(c, request)) return;
           auto [caller, found] = middleware::GetEmployee(c);
           if (!found) {
             c.AbortWithError(401, "Employee authentication required");
             return;
           }
           std::optional<StaffMember> account;
           if (request.uuid && !request.uuid->empty()) {
             auto existing = domain->controller.GetStaffByUUID(*request.uuid);
             if (!existing.success) {
               c.AbortWithError(404, "Staff account not found");
               return;
             }
             account = existing.data;
           }
           if (caller.Role == "manager") {
             if (auto refusal = authorizeManagerUpsert(caller, request, account)) {
               c.AbortWithError(403, *refusal);
               return;
             }
           }
           writeJSON(c, domain->controller.UpsertStaff(caller.UUID, request));
         }});

  g.POST("/set-active", {[domain](http::Context& c) {
           SetStaffActiveRequest request;
           if (!Bind(c, request)) return;
           auto [caller, found] = middleware::GetEmployee(c);
           if (!found) {
             c.AbortWithError(401, "Employee authentication required");
             return;
           }
           auto existing = domain->controller.GetStaffByUUID(request.uuid);
           if (!existing.success) {
             c.AbortWithError(404, "Staff account not found");
             return;
           }
           bool was_active = existing.data.is_active;
           if (caller.Role == "manager" && existing.data.role_name != "assistant") {
             c.AbortWithError(403, "Managers can only activate or deactivate assistant accounts");
             return;
           }
           auto answer = domain->controller.SetStaffActive(request.uuid, request.is_active);
           if (answer.success) {
             helpers::LogAudit(*domain->pool, caller.UUID, "update", "staff", answer.data.uuid,
                               helpers::DiffDetails({helpers::ChangedBool("active", was_active,
                                                                          request.is_active)}));
           }
           writeJSON(c, answer);
         }});
}

}  // namespace norvessa::routes::staff
