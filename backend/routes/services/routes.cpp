#include "routes/services/routes.h"

#include <memory>
#include <string>
#include <utility>

#include "core/http/query.h"
#include "routes/handlers.h"
#include "routes/services/controllers.h"

namespace norvessa::routes::services {

namespace {

constexpr const char* kImport = "import";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b, std::shared_ptr<ServiceCatalog> catalog)
      : broadcaster(b), service(p, std::move(catalog)) {}
  broadcast::Broadcaster& broadcaster;
  ServiceService service;
  ServiceController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  RegisterRoutes(api, pool, broadcaster, ServiceCatalog::Embedded());
}

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster, std::shared_ptr<ServiceCatalog> catalog) {
  auto d = std::make_shared<Deps>(pool, broadcaster, std::move(catalog));
  http::RouterGroup g = api.Group("/services");

  auto upsert_event = [d](const Service& s) {
    d->broadcaster.Broadcast({kEntity, std::string(broadcast::kUpsert), s.uuid, ToJson(s)});
  };

  g.GET("/list", {[d](http::Context& c) {
          const std::string& q = c.request().query;
          ListServicesRequest request;
          request.page = QueryInt(c, "page", "1");
          request.per_page = QueryInt(c, "perPage", "0");
          request.search = http::QueryValueOr(q, "search", "");
          request.category = http::QueryValueOr(q, "category", "");
          request.manual_only = http::QueryValueOr(q, "manualOnly", "") == "true";
          request.active_only = http::QueryValueOr(q, "activeOnly", "") == "true";
          Answer(c, d->controller.ListServices(request));
        }});
  g.POST("/upsert", {[d, upsert_event](http::Context& c) {
           auto request = Bind<UpsertServiceRequest>(c);
           if (!request) return;
           auto envelope = d->controller.UpsertService(std::move(*request), ActorUUID(c));
           if (envelope.success) upsert_event(envelope.data);
           Answer(c, envelope);
         }});
  g.GET("/catalog", {[d](http::Context& c) {
          const std::string& q = c.request().query;
          ListCatalogRequest request;
          request.page = QueryInt(c, "page", "1");
          request.per_page = QueryInt(c, "perPage", "0");
          request.type = http::QueryValueOr(q, "type", "");
          request.search = http::QueryValueOr(q, "search", "");
          Answer(c, d->controller.ListServiceCatalog(request));
        }});
  g.POST("/import", {[d](http::Context& c) {
           auto request = Bind<ImportServicesRequest>(c);
           if (!request) return;
           auto envelope = d->controller.ImportServices(*request);
           if (envelope.success && envelope.data.imported > 0) {
             d->broadcaster.Broadcast({kEntity, kImport, "", ToJson(envelope.data.services)});
           }
           Answer(c, envelope);
         }});
  g.GET("/components/:uuid", {[d](http::Context& c) {
          Answer(c, d->controller.ListServiceComponents(c.Param("uuid")));
        }});
  g.POST("/components/:uuid", {[d](http::Context& c) {
           auto request = Bind<SetServiceComponentsRequest>(c);
           if (!request) return;
           Answer(c, d->controller.SetServiceComponents(c.Param("uuid"),
                                                        request->component_uuids));
         }});
  g.POST("/:uuid/active", {[d, upsert_event](http::Context& c) {
           auto request = Bind<SetServiceActiveRequest>(c);
           if (!request) return;
           request->uuid = c.Param("uuid");
           auto envelope = d->controller.SetServiceActive(*request);
           if (envelope.success) upsert_event(envelope.data);
           Answer(c, envelope);
         }});
  g.GET("/:uuid", {[d](http::Context& c) {
          Answer(c, d->controller.GetServiceByUUID(c.Param("uuid")), kNotFound);
        }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeleteService(c.Param("uuid"));
             if (envelope.success) {
               d->broadcaster.Broadcast(
                   {kEntity, std::string(broadcast::kDelete), envelope.data.uuid, Json()});
             }
             Answer(c, envelope);
           }});
}

}  // namespace norvessa::routes::services
