/*
 * Registers four GET routes under /exports. Each handler takes what it needs from the query, lets
 * the controller build the file and writes the envelope it gets back. All the handlers hold a copy
 * of one shared pointer to the service and controller, so both last until the last handler is
 * destroyed.
 */
#include "routes/exports/routes.h"

#include <memory>
#include <string>

#include "core/http/query.h"
#include "routes/exports/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::exports {
namespace {

// What every handler shares; it lives as long as the router that holds the handlers.
struct ExportDeps {
  ExportDeps(database::Pool& p, std::shared_ptr<const Clock> clock)
      : service(p, std::move(clock)) {}
  // Must stay above `controller`: members are built in declaration order, and the controller is
  // built from the service.
  DataExportService service;
  DataExportController controller{service};
};

// A key that is left out reads as "", so the controller gets a missing bound as empty text.
std::string Query(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "");
}

// A failed export is still answered 200: the envelope carries the failure.
void Write(http::Context& c, const APIResponse& envelope) { c.JSON(200, ToJson(envelope)); }

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    std::shared_ptr<const Clock> clock) {
  auto d = std::make_shared<ExportDeps>(pool, std::move(clock));
  http::RouterGroup g = api.Group("/exports");
  // Reads no query, so a period in this URL has no effect.
  g.GET("/patients.csv", {[d](http::Context& c) { Write(c, d->controller.BuildPatientsCSV()); }});
  g.GET("/appointments.csv", {[d](http::Context& c) {
          Write(c, d->controller.BuildAppointmentsCSV(Query(c, "from"), Query(c, "to")));
        }});
  g.GET("/consultations.csv", {[d](http::Context& c) {
          Write(c, d->controller.BuildConsultationsCSV(Query(c, "from"), Query(c, "to")));
        }});
  g.GET("/prescriptions.csv", {[d](http::Context& c) {
          Write(c, d->controller.BuildPrescriptionsCSV(Query(c, "from"), Query(c, "to")));
        }});
}

}  // namespace norvessa::routes::exports
