#include "routes/role_permissions/routes.h"

#include <memory>

#include "core/middleware/middleware.h"
#include "routes/role_permissions/controllers.h"

namespace norvessa::routes::role_permissions {
namespace {

struct Domain {
  explicit Domain(database::Pool& pool) : service(pool), controller(service) {}
  RoleAccessService service;
  RoleAccessController controller;
};

template <class T>
void writeJSON(http::Context& c, const APIResponse<T>& envelope, bool ok, std::string_view error,
               int failure_status) {
  http::WriteJSON(c, jsonrec::ToJson(envelope), ok, error, failure_status);
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto domain = std::make_shared<Domain>(pool);
  auto g = api.Group("/role-access");

  g.GET("/list", {[domain](http::Context& c) {
          auto envelope = domain->controller.ListNavAccess();
          writeJSON(c, envelope, envelope.success, envelope.error, 400);
        }});

  g.POST("/set",
         {middleware::RequireRole({"admin"}), [domain, &broadcaster](http::Context& c) {
            auto request = jsonrec::ParseJson<SetRoleNavAccessRequest>(c.request().body);
            if (!request) {
              c.JSON(400, http::FailureBody(request.error().message));
              return;
            }
            auto envelope = domain->controller.SetNavAccess(std::move(request->role_name),
                                                            std::move(request->nav_keys));
            if (envelope.success) {
              broadcaster.Broadcast({"role_nav_access", std::string(broadcast::kUpsert),
                                     envelope.data.role_name, jsonrec::ToJson(envelope.data)});
            }
            writeJSON(c, envelope, envelope.success, envelope.error, 400);
          }});
}

}  // namespace norvessa::routes::role_permissions
