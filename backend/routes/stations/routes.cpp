#include "routes/stations/routes.h"

#include <memory>

#include "routes/stations/controllers.h"

namespace norvessa::routes::stations {
namespace {

struct Domain {
  explicit Domain(database::Pool& pool) : service(pool), controller(service) {}
  StationService service;
  StationController controller;
};

// The domain answers its envelope whole, on failure too, under the route's failure status.
template <class T>
void Answer(http::Context& c, const APIResponse<T>& envelope, int failure_status) {
  c.JSON(envelope.success ? 200 : failure_status, jsonrec::ToJson(envelope));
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

bool PathUUID(http::Context& c, std::string_view& uuid) {
  uuid = c.Param("uuid");
  if (uuid.empty()) {
    c.JSON(400, http::FailureBody("UUID is required"));
    return false;
  }
  return true;
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool) {
  auto domain = std::make_shared<Domain>(pool);
  auto g = api.Group("/stations");
  auto& ctl = domain->controller;

  auto list = [domain, &ctl](http::Context& c) { Answer(c, ctl.ListStations(), 400); };
  // Exact paths: "/stations" without its slash is no route of this group.
  g.GET("/", {list});
  g.GET("/primary",
        {[domain, &ctl](http::Context& c) { Answer(c, ctl.GetPrimaryStation(), 404); }});
  g.GET("/uuid/:uuid", {[domain, &ctl](http::Context& c) {
          std::string_view uuid;
          if (!PathUUID(c, uuid)) return;
          Answer(c, ctl.GetStationByUUID(uuid), 404);
        }});
  g.POST("/upsert", {[domain, &ctl](http::Context& c) {
           UpsertStationRequest request;
           if (!Bind(c, request)) return;
           Answer(c, ctl.CreateOrUpdateStation(request), 400);
         }});
  g.POST("/set-primary", {[domain, &ctl](http::Context& c) {
           SetPrimaryRequest request;
           if (!Bind(c, request)) return;
           Answer(c, ctl.SetPrimaryStation(request), 400);
         }});
  g.DELETE("/:uuid", {[domain, &ctl](http::Context& c) {
             std::string_view uuid;
             if (!PathUUID(c, uuid)) return;
             Answer(c, ctl.DeleteStation(uuid), 400);
           }});
  g.POST("/:uuid/restore", {[domain, &ctl](http::Context& c) {
           std::string_view uuid;
           if (!PathUUID(c, uuid)) return;
           Answer(c, ctl.RestoreStation(uuid), 400);
         }});
  g.DELETE("/:uuid/permanent", {[domain, &ctl](http::Context& c) {
             std::string_view uuid;
             if (!PathUUID(c, uuid)) return;
             Answer(c, ctl.PermanentlyDeleteStation(uuid), 400);
           }});
}

}  // namespace norvessa::routes::stations
