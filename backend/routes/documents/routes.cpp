/*
 * Connects HTTP requests under the documents group to the controller and adds the side effects of
 * a success. A handler fills or binds a request, gets an envelope back from the controller, and on
 * success writes the audit entry and, for an issue or a void, broadcasts the document; the
 * envelope is then the answer, good or bad. The handlers share one Deps through a captured
 * shared_ptr. Issue, preview and void sit in a nested group behind a role check, while the list
 * and the two reads do not.
 */
#include "routes/documents/routes.h"

#include <optional>
#include <string>
#include <utility>

#include "core/helpers/audit.h"
#include "core/helpers/practitioner.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/documents/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::documents {

namespace {

constexpr const char* kUnlinkedIssuerText =
    "Your account isn't linked to a practitioner record, so it can't issue a document. "
    "Ask an admin to link your account to a practitioner first.";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b, std::shared_ptr<const Clock> clock)
      : pool(p), broadcaster(b), service(p, std::move(clock)) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  DocumentService service;
  // Must stay below the service: members are initialised in declaration order and the controller
  // is built from it.
  DocumentController controller{service};

  // The practitioner the request names; else, with an employee, that employee's own profile.
  std::optional<std::string> ActingPractitioner(const std::optional<std::string>& requested,
                                                const std::string& actor) {
    // With no employee on the request there is no profile to fall back on, so the requested value
    // passes through as it came, possibly unset.
    if (actor.empty()) return requested;
    models::Queries q(pool);
    return helpers::ResolveActingPractitionerUUID(q, requested, actor);
  }

  // A void goes out the same way as an issue, as an upsert with the full record; the voided state
  // travels in the data.
  void Announce(const Document& document) {
    broadcaster.Broadcast(
        {std::string(kEntity), std::string(broadcast::kUpsert), document.uuid, ToJson(document)});
  }
};

std::string DocumentQueryText(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "");
}

// GET of one document; the audit names the read ("view") or the print ("print").
void RegisterDocumentRead(http::RouterGroup& g, const std::shared_ptr<Deps>& d,
                          const std::string& path, const char* operation, bool entity_from_path) {
  g.GET(path, {[d, operation, entity_from_path](http::Context& c) {
          const std::string uuid(c.Param("uuid"));
          auto envelope = d->controller.GetDocumentByUUID(uuid);
          if (envelope.success) {
            // Failed reads leave no entry. With entity_from_path the entry carries the UUID taken
            // from the path, otherwise the one in the record.
            helpers::LogAudit(d->pool, ActorUUID(c), operation, kEntity,
                              entity_from_path ? uuid : envelope.data.uuid, std::nullopt);
          }
          Answer(c, envelope);
        }});
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster, std::shared_ptr<const Clock> clock) {
  auto d = std::make_shared<Deps>(pool, broadcaster, std::move(clock));
  http::RouterGroup g = api.Group("/documents");

  g.GET("/list", {[d](http::Context& c) {
          ListDocumentsRequest request;
          request.page = QueryInt(c, "page", "1");
          // A page size of 0 means "not given": the service replaces anything below 1 with its
          // default of 50.
          request.per_page = QueryInt(c, "perPage", "0");
          request.patient_uuid = DocumentQueryText(c, "patientUuid");
          request.consultation_uuid = DocumentQueryText(c, "consultationUuid");
          request.doc_type = DocumentQueryText(c, "docType");
          request.search = DocumentQueryText(c, "search");
          // Only the exact text "true" brings voided documents in; "1" leaves them out.
          request.include_voided = DocumentQueryText(c, "includeVoided") == "true";
          request.from = DocumentQueryText(c, "from");
          request.to = DocumentQueryText(c, "to");
          Answer(c, d->controller.ListDocuments(request));
        }});
  RegisterDocumentRead(g, d, "/:uuid", "view", /*entity_from_path=*/false);
  // The PDF is laid out by the interface from the record; the print is what is kept.
  RegisterDocumentRead(g, d, "/:uuid/pdf", "print", /*entity_from_path=*/true);

  // The empty prefix keeps these paths directly under /documents, so the nested group adds nothing
  // but the role check.
  http::RouterGroup writers =
      g.Group("", {middleware::RequireRole({"doctor", "manager", "admin"})});
  writers.POST(
      "/create", {[d](http::Context& c) {
        auto request = Bind<CreateDocumentRequest>(c);
        if (!request) return;
        auto [employee, found] = middleware::GetEmployee(c);
        const std::string actor = found ? employee.UUID : std::string();
        // Completion comes before the linking test below, so a manager who names a practitioner
        // passes it even without a profile.
        request->practitioner_uuid = d->ActingPractitioner(request->practitioner_uuid, actor);
        const bool unlinked = !request->practitioner_uuid || request->practitioner_uuid->empty();
        // A doctor left without a practitioner is not refused here; the request goes on to the
        // service, which does its own resolving.
        if (found && unlinked && (employee.Role == "manager" || employee.Role == "admin")) {
          Refuse(c, kUnlinkedIssuerText, 403);
          return;
        }
        auto envelope = d->controller.CreateDocument(*request);
        if (envelope.success) {
          helpers::LogAudit(d->pool, actor, "create", kEntity, envelope.data.uuid, std::nullopt);
          d->Announce(envelope.data);
        }
        Answer(c, envelope);
      }});
  writers.POST("/preview", {[d](http::Context& c) {
                 auto request = Bind<PreviewDocumentRequest>(c);
                 if (!request) return;
                 // Completed as for an issue but without the linking refusal. Nothing is stored,
                 // so there is no audit entry or announcement either.
                 request->practitioner_uuid =
                     d->ActingPractitioner(request->practitioner_uuid, ActorUUID(c));
                 Answer(c, d->controller.PreviewDocument(*request));
               }});
  writers.POST("/:uuid/void", {[d](http::Context& c) {
                 // A body that does not decode, or none, voids without a reason.
                 VoidDocumentRequest request;
                 if (auto body = jsonrec::ParseJson<VoidDocumentBody>(c.request().body)) {
                   request.reason = std::move(body->reason);
                 }
                 // The target comes from the path alone; the body contributes only the reason.
                 request.uuid = std::string(c.Param("uuid"));
                 auto envelope = d->controller.VoidDocument(request);
                 if (envelope.success) {
                   // Logged as "delete" although the record stays readable; the reason, if there
                   // is one, becomes the entry's details.
                   helpers::LogAudit(d->pool, ActorUUID(c), "delete", kEntity, envelope.data.uuid,
                                     request.reason);
                   d->Announce(envelope.data);
                 }
                 Answer(c, envelope);
               }});
}

}  // namespace norvessa::routes::documents
