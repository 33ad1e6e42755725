/*
 * Wires saving and reading a practitioner's layout to one controller, through a bundle of objects
 * that both handlers share. A save is bound, passed to the controller, announced if it succeeded
 * and then answered; a read goes straight to the controller and answers a failure with 404.
 */
#include "routes/prescription_templates/routes.h"

#include <memory>
#include <string>

#include "routes/handlers.h"
#include "routes/prescription_templates/controllers.h"

namespace norvessa::routes::prescription_templates {

namespace {

struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b) : broadcaster(b), service(p) {}
  broadcast::Broadcaster& broadcaster;
  TemplateService service;
  // Keeps a reference to the service above, so Deps must not be copied: the copy's controller
  // would still use the first object's service.
  TemplateController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  // Both handlers capture this pointer by value, which keeps the bundle alive after this function
  // returns.
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/prescription-templates");

  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertTemplateRequest>(c);
           if (!request) return;
           auto envelope = d->controller.UpsertPrescriptionTemplate(*request);
           if (envelope.success) {
             // The layout's uuid is the normalised one its row is keyed by.
             d->broadcaster.Broadcast({"prescription_template", std::string(broadcast::kUpsert),
                                       envelope.data.practitioner_uuid, ToJson(envelope.data)});
           }
           Answer(c, envelope);
         }});
  g.GET("/:practitionerUuid", {[d](http::Context& c) {
          Answer(c, d->controller.GetPrescriptionTemplate(c.Param("practitionerUuid")),
                 kNotFound);
        }});
}

}  // namespace norvessa::routes::prescription_templates
