/*
 * Connects the convention endpoints to the controller and adds the side effects that belong to a
 * finished request. A handler reads the path, query or body, calls the controller and writes its
 * envelope as the answer. Announcements, and the audit entry of a delete, happen here and only on
 * success; the audit entry of a save is written by the service. The handlers share one set of
 * dependencies, kept alive by the shared pointer each of them captures.
 */
#include "routes/conventions/routes.h"

#include <memory>
#include <string>
#include <utility>

#include "core/helpers/audit.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/conventions/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::conventions {

namespace {

// What every handler shares; it lives as long as the router that holds the handlers.
struct ConventionDeps {
  // The pool and the broadcaster are held by reference, so both must outlive the router.
  ConventionDeps(database::Pool& p, broadcast::Broadcaster& b)
      : pool(p), broadcaster(b), service(p) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  // Must stay declared before the controller: members are initialized in this order, and the
  // controller keeps a reference to this service.
  ConventionService service;
  ConventionController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto d = std::make_shared<ConventionDeps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/conventions");

  g.GET("/list", {[d](http::Context& c) {
          // Only the exact text "true" filters; "1" or "TRUE" list every convention.
          const bool active_only =
              http::QueryValueOr(c.request().query, "activeOnly", "") == "true";
          Answer(c, d->controller.ListConventions(active_only));
        }});
  g.GET("/:uuid/services", {[d](http::Context& c) {
          Answer(c, d->controller.ListServicesForConvention(c.Param("uuid")));
        }});

  // The empty prefix leaves the paths unchanged and only adds the role check. The two reads above
  // are registered on `g`, so they stay outside it.
  http::RouterGroup admin = g.Group("", {middleware::RequireRole({"admin"})});
  admin.POST("/upsert", {[d](http::Context& c) {
               auto request = Bind<UpsertConventionRequest>(c);
               // Bind has already answered with the decoding error, so the handler just ends.
               if (!request) return;
               auto envelope = d->controller.UpsertConvention(std::move(*request), ActorUUID(c));
               if (envelope.success) {
                 // Sends the saved row and not the request, so listeners also get the generated
                 // UUID and the fields that were merged in.
                 d->broadcaster.Broadcast({kEntity, std::string(broadcast::kUpsert),
                                           envelope.data.uuid, ToJson(envelope.data)});
               }
               Answer(c, envelope);
             }});
  admin.DELETE("/:uuid", {[d](http::Context& c) {
                 auto envelope = d->controller.DeleteConvention(c.Param("uuid"));
                 // A second delete of the same convention fails as "not found" and so is neither
                 // audited nor announced again.
                 if (envelope.success) {
                   helpers::LogAudit(d->pool, ActorUUID(c), "delete", kEntity,
                                     envelope.data.uuid, std::nullopt);
                   d->broadcaster.Broadcast({kEntity, std::string(broadcast::kDelete),
                                             envelope.data.uuid, Json()});
                 }
                 Answer(c, envelope);
               }});
  admin.POST("/:uuid/services", {[d](http::Context& c) {
               auto request = Bind<SetConventionServicesRequest>(c);
               if (!request) return;
               Answer(c, d->controller.SetConventionServices(c.Param("uuid"),
                                                            request->service_uuids));
             }});
}

}  // namespace norvessa::routes::conventions
