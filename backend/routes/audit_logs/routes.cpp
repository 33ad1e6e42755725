#include "routes/audit_logs/routes.h"

#include <memory>

#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/audit_logs/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::audit_logs {
namespace {

// What every handler shares; it lives as long as the router that holds the handlers.
struct AuditDeps {
  explicit AuditDeps(database::Pool& p) : service(p) {}
  AuditLogService service;
  AuditLogController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool) {
  auto d = std::make_shared<AuditDeps>(pool);
  http::RouterGroup g = api.Group("/audit-logs");

  g.GET("/entity", {[d](http::Context& c) {
          const std::string& q = c.request().query;
          Answer(c, d->controller.GetEntityHistory(http::QueryValueOr(q, "entityType", ""),
                                                   http::QueryValueOr(q, "entityUuid", "")));
        }});

  // The whole trail stays the administrator's; the guard sits on a sub-group so that the
  // history above stays open to every employee.
  http::RouterGroup admin = g.Group("", {middleware::RequireRole({"admin"})});
  admin.GET("/list", {[d](http::Context& c) {
              Answer(c, d->controller.ListAuditLogs(
                            QueryInt(c, "page", "1"), QueryInt(c, "perPage", "20"),
                            http::QueryValueOr(c.request().query, "operationType", "")));
            }});
}

}  // namespace norvessa::routes::audit_logs
