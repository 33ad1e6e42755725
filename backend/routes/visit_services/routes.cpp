/*
 * Connects the visit-service endpoints to their controller and announces successful changes. A
 * change runs through the controller first; its envelope then supplies the uuid and the visit for
 * the two announcements, and the answer is sent last. A refused change skips both announcements
 * and is just answered.
 */
#include "routes/visit_services/routes.h"

#include <memory>
#include <string>
#include <utility>

#include "routes/handlers.h"
#include "routes/payments/broadcast.h"
#include "routes/visit_services/controllers.h"

namespace norvessa::routes::visit_services {

namespace {

constexpr const char* kEntity = "visit_service";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  // The controller keeps a reference to `service`, so `service` must stay declared before it, and
  // a Deps must not be copied or moved once built.
  Deps(database::Pool& p, broadcast::Broadcaster& b, LabAutoAssign lab)
      : broadcaster(b), service(p, std::move(lab)) {}
  broadcast::Broadcaster& broadcaster;
  VisitServiceService service;
  VisitServiceController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster, LabAutoAssign lab_auto_assign) {
  // Each handler captures this pointer by value, so the shared state lives until the last handler
  // is destroyed, long after this function returns.
  auto d = std::make_shared<Deps>(pool, broadcaster, std::move(lab_auto_assign));
  http::RouterGroup g = api.Group("/visit-services");

  g.GET("/by-appointment/:appointmentUuid", {[d](http::Context& c) {
          Answer(c, d->controller.ListVisitServices(c.Param("appointmentUuid")));
        }});
  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertVisitServiceRequest>(c);
           // A body that cannot be bound ends the handler before anything is stored or announced.
           if (!request) return;
           auto envelope = d->controller.UpsertVisitService(*request, ActorUUID(c));
           if (envelope.success) {
             d->broadcaster.Broadcast({kEntity, std::string(broadcast::kUpsert),
                                       envelope.data.uuid, ToJson(envelope.data)});
             payments::BroadcastPaymentForAppointment(d->broadcaster, d->service.payments(),
                                                      envelope.data.appointment_uuid);
           }
           Answer(c, envelope);
         }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeleteVisitService(c.Param("uuid"), ActorUUID(c));
             if (envelope.success) {
               // A deletion is announced by uuid with null data, unlike an upsert, which carries
               // the whole line.
               d->broadcaster.Broadcast(
                   {kEntity, std::string(broadcast::kDelete), envelope.data.uuid, Json()});
               // The visit comes from the returned line, since the request named just the line's
               // own uuid.
               payments::BroadcastPaymentForAppointment(d->broadcaster, d->service.payments(),
                                                        envelope.data.appointment_uuid);
             }
             Answer(c, envelope);
           }});
}

}  // namespace norvessa::routes::visit_services
