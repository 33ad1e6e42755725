/*
 * Turns HTTP calls on prescriptions into controller calls and adds what the controller leaves out:
 * who is acting, the audit entry and the announcement. Reads are registered on the plain group;
 * creating, voiding and toggling favourites sit in a subgroup limited to doctors, managers and
 * admins. A successful create or void is audited, then announced, then answered, while a single
 * read is audited but not announced. The handlers share one bundle of objects, held by shared
 * pointer.
 */
#include "routes/prescriptions/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/helpers/audit.h"
#include "core/helpers/practitioner.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/handlers.h"
#include "routes/prescriptions/controllers.h"

namespace norvessa::routes::prescriptions {

namespace {

constexpr const char* kPrescriptionEntity = "prescription";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b, std::shared_ptr<const Clock> clock)
      : pool(p), broadcaster(b), service(p, std::move(clock)) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  PrescriptionService service;
  // Refers to the service beside it, so the bundle is built in place and must not be copied.
  PrescriptionController controller{service};

  // The practitioner the request names; else, with an employee, that employee's own profile.
  std::optional<std::string> ActingPractitioner(const std::optional<std::string>& requested,
                                                const std::string& actor) {
    // Without an employee there is no profile to fall back on, so the requested value is returned
    // as it is, even when unset, and no query is made.
    if (actor.empty()) return requested;
    models::Queries q(pool);
    return helpers::ResolveActingPractitionerUUID(q, requested, actor);
  }

  // Creating and voiding both go out as an upsert with the whole record, so a listener learns of a
  // void from the record and not from the operation.
  void Announce(const Prescription& p) {
    broadcaster.Broadcast(
        {kPrescriptionEntity, std::string(broadcast::kUpsert), p.uuid, ToJson(p)});
  }
};

std::string QueryText(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "");
}

// Registers one of two routes that run the same lookup and differ in what the audit records. The
// operation is captured as a bare pointer, so it must outlive the router; the callers pass string
// literals.
void RegisterAuditedRead(http::RouterGroup& g, const std::shared_ptr<Deps>& d,
                         const std::string& path, const char* operation, bool entity_from_path) {
  g.GET(path, {[d, operation, entity_from_path](http::Context& c) {
          const std::string uuid(c.Param("uuid"));
          auto envelope = d->controller.GetPrescriptionByUUID(uuid);
          if (envelope.success) {
            // Only a read that succeeded is logged. Viewing logs the UUID of the record found,
            // printing the one written in the path.
            helpers::LogAudit(d->pool, ActorUUID(c), operation, kPrescriptionEntity,
                              entity_from_path ? uuid : envelope.data.uuid, std::nullopt);
          }
          // A failed lookup answers 404, and so does a malformed UUID.
          Answer(c, envelope, kNotFound);
        }});
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster, std::shared_ptr<const Clock> clock) {
  auto d = std::make_shared<Deps>(pool, broadcaster, std::move(clock));
  http::RouterGroup g = api.Group("/prescriptions");

  g.GET("/list", {[d](http::Context& c) {
          ListPrescriptionsRequest request;
          request.page = QueryInt(c, "page", "1");
          // A missing perPage is passed on as 0; no page size is chosen here.
          request.per_page = QueryInt(c, "perPage", "0");
          request.patient_uuid = QueryText(c, "patientUuid");
          request.consultation_uuid = QueryText(c, "consultationUuid");
          request.search = QueryText(c, "search");
          // Only the exact text "true" counts: "1" or "True" leaves voided prescriptions out of
          // the request.
          request.include_voided = QueryText(c, "includeVoided") == "true";
          request.from = QueryText(c, "from");
          request.to = QueryText(c, "to");
          Answer(c, d->controller.ListPrescriptions(request));
        }});
  g.GET("/quick-picks", {[d](http::Context& c) {
          QuickPicksRequest request;
          request.limit = QueryInt(c, "limit", "0");
          std::string named = QueryText(c, "practitionerUuid");
          // An empty parameter stays unset, so that it counts as no practitioner named and the
          // employee's own profile can be used.
          if (!named.empty()) request.practitioner_uuid = std::move(named);
          request.practitioner_uuid = d->ActingPractitioner(request.practitioner_uuid, ActorUUID(c));
          Answer(c, d->controller.GetQuickPicks(request));
        }});
  RegisterAuditedRead(g, d, "/:uuid", "view", /*entity_from_path=*/false);
  // The document is laid out by the interface from the record; the print is what is kept.
  RegisterAuditedRead(g, d, "/:uuid/pdf", "print", /*entity_from_path=*/true);

  // The empty prefix adds the role check without changing the paths. The reads above are
  // registered on the outer group, so this check does not apply to them.
  http::RouterGroup writers =
      g.Group("", {middleware::RequireRole({"doctor", "manager", "admin"})});
  writers.POST("/create", {[d](http::Context& c) {
                 auto request = Bind<CreatePrescriptionRequest>(c);
                 if (!request) return;
                 const std::string actor = ActorUUID(c);
                 // Done before the controller is called, so that the rules and the service both
                 // see the resolved practitioner.
                 request->practitioner_uuid = d->ActingPractitioner(request->practitioner_uuid, actor);
                 auto envelope = d->controller.CreatePrescription(*request);
                 if (envelope.success) {
                   helpers::LogAudit(d->pool, actor, "create", kPrescriptionEntity,
                                     envelope.data.uuid, std::nullopt);
                   d->Announce(envelope.data);
                 }
                 Answer(c, envelope);
               }});
  writers.POST("/favorites/toggle", {[d](http::Context& c) {
                 auto request = Bind<ToggleDrugFavoriteRequest>(c);
                 if (!request) return;
                 request->practitioner_uuid =
                     d->ActingPractitioner(request->practitioner_uuid, ActorUUID(c));
                 // A toggle is neither audited nor announced, whether it succeeds or not.
                 Answer(c, d->controller.ToggleDrugFavorite(*request));
               }});
  writers.POST("/:uuid/void", {[d](http::Context& c) {
                 auto body = Bind<VoidPrescriptionBody>(c);
                 if (!body) return;
                 VoidPrescriptionRequest request;
                 // The UUID comes from the path and the reason from the body; the controller's
                 // rules check the two as one request.
                 request.uuid = std::string(c.Param("uuid"));
                 request.reason = std::move(body->reason);
                 auto envelope = d->controller.VoidPrescription(request);
                 if (envelope.success) {
                   // A void is logged as "delete", with the reason given by the caller. It is read
                   // from the request because the body's copy has been moved from.
                   helpers::LogAudit(d->pool, ActorUUID(c), "delete", kPrescriptionEntity,
                                     envelope.data.uuid, request.reason);
                   d->Announce(envelope.data);
                 }
                 Answer(c, envelope);
               }});
}

}  // namespace norvessa::routes::prescriptions
