/*
 * Wires the list, save and delete endpoints of the weekly schedule to one controller. A handler
 * calls the controller, announces the change if it succeeded, and then answers with the same
 * envelope.
 */
#include "routes/staff_schedules/routes.h"

#include <memory>
#include <string>

#include "routes/handlers.h"
#include "routes/staff_schedules/controllers.h"

namespace norvessa::routes::staff_schedules {
namespace {

constexpr const char* kScheduleEntity = "staff_schedule";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  // The controller points at the service inside this same object, so a copied Deps would still use
  // the original's service; it is built in place and shared instead.
  Deps(database::Pool& p, broadcast::Broadcaster& b) : broadcaster(b), service(p) {}
  broadcast::Broadcaster& broadcaster;
  ScheduleService service;
  ScheduleController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  // Each handler captures its own copy of this pointer, which keeps the service alive after
  // RegisterRoutes returns.
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/staff-schedules");

  g.GET("/list", {[d](http::Context& c) { Answer(c, d->controller.ListSchedules()); }});
  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertStaffScheduleRequest>(c);
           // A body that does not decode ends here, with no save and no announcement.
           if (!request) return;
           auto envelope = d->controller.UpsertSchedule(ActorUUID(c), *request);
           // A refused save changed nothing, so nobody is told.
           if (envelope.success) {
             d->broadcaster.Broadcast({kScheduleEntity, std::string(broadcast::kUpsert),
                                       envelope.data.uuid, ToJson(envelope.data)});
           }
           Answer(c, envelope);
         }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeleteSchedule(c.Param("uuid"));
             if (envelope.success) {
               // The block is gone, so the announcement carries its UUID and a null Json in place
               // of data.
               d->broadcaster.Broadcast(
                   {kScheduleEntity, std::string(broadcast::kDelete), envelope.data.uuid, Json()});
             }
             Answer(c, envelope);
           }});
}

}  // namespace norvessa::routes::staff_schedules
