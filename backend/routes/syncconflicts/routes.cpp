#include "routes/syncconflicts/routes.h"

#include <memory>
#include <string>

#include "modules/server/server.h"
#include "routes/handlers.h"
#include "routes/syncconflicts/controllers.h"

namespace norvessa::routes::syncconflicts {
namespace {

constexpr int kUnauthorized = 401;
constexpr int kUnavailable = 503;
constexpr std::string_view kNoEmployee = "Employee authentication required";
constexpr std::string_view kSyncUnavailable = "Sync isn't available on this server";

struct Deps {
  explicit Deps(database::Pool& pool) : service(pool), controller(service) {}
  SyncConflictService service;
  SyncConflictController controller;
};

using Pick = EngineOperation server::SyncRetryHooks::*;

// POST <path>/retry and <path>/dismiss over the engine's two operations of one list.
void EngineRoutes(http::RouterGroup& g, std::string_view path, std::string_view id_param,
                  Pick retry, Pick dismiss) {
  auto route = [id_param = std::string(id_param)](Pick pick, std::string_view done) {
    return [id_param, pick, done](http::Context& c) {
      const EngineOperation operation = server::HooksOf(c).sync_retry.*pick;
      if (!operation) return Refuse(c, kSyncUnavailable, kUnavailable);
      Answer(c, RunEngineOperation(operation, std::string(c.Param("entityType")),
                                   std::string(c.Param(id_param)), done));
    };
  };
  g.POST(std::string(path) + "/retry", {route(retry, kQueued)});
  g.POST(std::string(path) + "/dismiss", {route(dismiss, kDismissed)});
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool) {
  auto d = std::make_shared<Deps>(pool);
  http::RouterGroup g = api.Group("/sync-conflicts");

  g.GET("", {[d](http::Context& c) {
          const std::string& query = c.request().query;
          ListSyncConflictsRequest request{http::QueryValueOr(query, "entityType", ""),
                                           http::QueryValueOr(query, "entityUuid", "")};
          Answer(c, d->controller.ListUnresolved(request));
        }});
  g.GET("/all", {[d](http::Context& c) { Answer(c, d->controller.ListAll()); }});
  g.POST("/:uuid/resolve", {[d](http::Context& c) {
           const std::string actor = ActorUUID(c);
           if (actor.empty()) return Refuse(c, kNoEmployee, kUnauthorized);
           auto request = Bind<ResolveSyncConflictRequest>(c);
           if (!request) return;
           request->uuid = std::string(c.Param("uuid"));
           Answer(c, d->controller.Resolve(*request, actor));
         }});

  EngineRoutes(g, "/quarantine/:entityType/:entityUuid", "entityUuid",
               &server::SyncRetryHooks::retry_quarantined,
               &server::SyncRetryHooks::dismiss_quarantined);
  EngineRoutes(g, "/held/:entityType/:entityId", "entityId", &server::SyncRetryHooks::retry_held,
               &server::SyncRetryHooks::dismiss_held);
}

}  // namespace norvessa::routes::syncconflicts
