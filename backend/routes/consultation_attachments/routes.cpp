/*
 * Connects the attachment endpoints to the controller. A write goes from the bound body or path
 * parameter to the controller, then to the audit log if it succeeded, and last to Answer; the list
 * has no audit step. The handlers share one Deps object.
 */
#include "routes/consultation_attachments/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/helpers/audit.h"
#include "core/middleware/middleware.h"
#include "routes/consultation_attachments/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::consultation_attachments {

namespace {

constexpr const char* kAttachmentEntity = "consultation_attachment";

// Member order matters: the controller keeps a reference to the service, so the service must be
// built first. A copied Deps would have a controller still pointing at the original's service.
struct Deps {
  explicit Deps(database::Pool& p) : pool(p), service(p) {}
  database::Pool& pool;
  ConsultationAttachmentService service;
  ConsultationAttachmentController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool) {
  // Each handler captures this pointer by value, which keeps the service and controller alive
  // after RegisterRoutes returns.
  auto d = std::make_shared<Deps>(pool);
  http::RouterGroup g = api.Group("/consultation-attachments");

  g.GET("/by-consultation/:uuid", {[d](http::Context& c) {
          Answer(c, d->controller.ListConsultationAttachments(c.Param("uuid")));
        }});

  // The empty prefix leaves the paths as they are and adds only the role guard. The list route is
  // registered on the outer group, so the guard does not apply to it.
  http::RouterGroup authors =
      g.Group("", {middleware::RequireRole({"doctor", "manager", "admin"})});
  authors.POST("/create", {[d](http::Context& c) {
                 auto request = Bind<CreateConsultationAttachmentRequest>(c);
                 if (!request) return;
                 auto envelope = d->controller.CreateConsultationAttachment(
                     std::move(request->consultation_uuid), std::move(request->upload_uuid),
                     std::move(request->label));
                 if (envelope.success) {
                   // The entry names the link's uuid, not the upload's, and is written after the
                   // service has committed.
                   helpers::LogAudit(d->pool, ActorUUID(c), "create", kAttachmentEntity,
                                     envelope.data.uuid, std::nullopt);
                 }
                 Answer(c, envelope);
               }});
  authors.DELETE("/:uuid", {[d](http::Context& c) {
                   auto envelope = d->controller.DeleteConsultationAttachment(c.Param("uuid"));
                   if (envelope.success) {
                     helpers::LogAudit(d->pool, ActorUUID(c), "delete", kAttachmentEntity,
                                       envelope.data.uuid, std::nullopt);
                   }
                   Answer(c, envelope);
                 }});
}

}  // namespace norvessa::routes::consultation_attachments
