/*
 * Wires three GET routes under /reports to the report controller, behind a guard that admits
 * doctors, managers and admins. Each handler passes `from` and `to` on as raw text, so dates are
 * judged further down, and Answer writes the controller's result to the context.
 */
#include "routes/reports/routes.h"

#include <memory>
#include <string>

#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/handlers.h"
#include "routes/reports/controllers.h"

namespace norvessa::routes::reports {
namespace {

// What every handler shares; it lives as long as the router that holds the handlers.
struct ReportDeps {
  ReportDeps(database::Pool& p, std::shared_ptr<const Clock> clock)
      : service(p, std::move(clock)) {}
  ReportService service;
  // Built from `service`, so it must stay declared after it: members are initialised in
  // declaration order.
  ReportController controller{service};
};

std::string Query(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "");
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    std::shared_ptr<const Clock> clock) {
  // Each handler copies this pointer, which keeps the pool's service alive after RegisterRoutes
  // returns.
  auto d = std::make_shared<ReportDeps>(pool, std::move(clock));
  http::RouterGroup g =
      api.Group("/reports", {middleware::RequireRole({"doctor", "manager", "admin"})});
  g.GET("/revenue", {[d](http::Context& c) {
          Answer(c, d->controller.GetRevenueReport(Query(c, "from"), Query(c, "to")));
        }});
  g.GET("/appointments", {[d](http::Context& c) {
          Answer(c, d->controller.GetAppointmentAnalytics(Query(c, "from"), Query(c, "to")));
        }});
  g.GET("/patients", {[d](http::Context& c) {
          Answer(c, d->controller.GetPatientStatistics(Query(c, "from"), Query(c, "to")));
        }});
}

}  // namespace norvessa::routes::reports
