/*
 * Maps the /document-templates URLs onto the controller: a handler takes its input from the query,
 * the path or the JSON body, makes one controller call and answers with the envelope that comes
 * back. The handlers hold the same Deps through a captured shared_ptr, so pool, service and
 * controller are common to them. A save and a deletion are also announced, after the envelope
 * reports success; the import and the print settings announce nothing.
 */
#include "routes/document_templates/routes.h"

#include <memory>
#include <optional>
#include <string>

#include "core/helpers/audit.h"
#include "core/http/query.h"
#include "routes/document_templates/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::document_templates {

namespace {

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b) : pool(p), broadcaster(b), service(p) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  TemplateService service;
  // Holds a reference to `service` and members initialise in declaration order, so it must stay
  // declared below it. A copied Deps would have a controller that points into the original.
  DocumentTemplateController controller{service};
};

// An absent parameter reads as "", which the listing takes as no filter on that field.
std::string TemplateQueryText(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "");
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/document-templates");

  g.GET("/list", {[d](http::Context& c) {
          Answer(c, d->controller.ListDocumentTemplates(TemplateQueryText(c, "docType"),
                                                        TemplateQueryText(c, "practitionerUuid")));
        }});
  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertDocumentTemplateRequest>(c);
           if (!request) return;
           // The service writes the audit entry, since only it knows the old values.
           auto envelope = d->controller.UpsertDocumentTemplate(*request, ActorUUID(c));
           // The event carries the stored row, not the request: a new template has its UUID only
           // in `envelope.data`.
           if (envelope.success) {
             d->broadcaster.Broadcast({std::string(kEntity), std::string(broadcast::kUpsert),
                                       envelope.data.uuid, ToJson(envelope.data)});
           }
           Answer(c, envelope);
         }});
  g.POST("/import",
         {[d](http::Context& c) { Answer(c, d->controller.ImportDocumentTemplates()); }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeleteDocumentTemplate(c.Param("uuid"));
             if (envelope.success) {
               helpers::LogAudit(d->pool, ActorUUID(c), "delete", kEntity, envelope.data.uuid,
                                 std::nullopt);
               d->broadcaster.Broadcast({std::string(kEntity), std::string(broadcast::kDelete),
                                         envelope.data.uuid, Json()});
             }
             Answer(c, envelope);
           }});
  g.GET("/print-settings/:practitionerUuid", {[d](http::Context& c) {
          // A malformed UUID therefore answers 404 here, but 400 when settings are saved.
          Answer(c, d->controller.GetDocumentPrintSettings(c.Param("practitionerUuid")), kNotFound);
        }});
  g.POST("/print-settings/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertDocumentPrintSettingsRequest>(c);
           if (!request) return;
           Answer(c, d->controller.UpsertDocumentPrintSettings(*request));
         }});
}

}  // namespace norvessa::routes::document_templates
