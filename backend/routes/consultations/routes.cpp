/*
 * Binds the consultation endpoints to one controller, shared by the handlers through a captured
 * shared_ptr. A handler reads the path, query or body, calls the controller and answers with its
 * envelope. Reads sit on the plain group, the save and the deletion behind a role guard. Audit
 * entries and the broadcast follow a successful envelope; the entry of an update is written by the
 * service instead.
 */
#include "routes/consultations/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/audit.h"
#include "core/helpers/practitioner.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/consultations/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::consultations {

namespace {

constexpr const char* kConsultationEntity = "consultation";
constexpr const char* kUnlinkedAuthorText =
    "Your account isn't linked to a practitioner record, so it can't author a consultation. "
    "Ask an admin to link your account to a practitioner first.";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b)
      : pool(p), broadcaster(b), appointments(p), payments(p) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  appointments::AppointmentService appointments;
  payments::PaymentService payments;
  // Members are built in declaration order, so keep the services above what takes them. The
  // controller holds a reference to the service beside it, so Deps must stay in place: a copy's
  // controller would still use the first one's service.
  ConsultationService service{pool, appointments, payments, &broadcaster};
  ConsultationController controller{service};
};

ListConsultationsRequest ListQuery(const http::Context& c) {
  const std::string& q = c.request().query;
  ListConsultationsRequest r;
  // An absent limit is read as "0"; the service turns the number into the real row limit.
  r.limit = QueryInt(c, "limit", "0");
  r.patient_uuid = http::QueryValueOr(q, "patientUuid", "");
  r.appointment_uuid = http::QueryValueOr(q, "appointmentUuid", "");
  r.practitioner_uuid = http::QueryValueOr(q, "practitionerUuid", "");
  r.from = http::QueryValueOr(q, "from", "");
  r.to = http::QueryValueOr(q, "to", "");
  r.search = http::QueryValueOr(q, "search", "");
  return r;
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/consultations");

  g.GET("/list",
        {[d](http::Context& c) { Answer(c, d->controller.ListConsultations(ListQuery(c))); }});
  g.GET("/by-appointment/:uuid", {[d](http::Context& c) {
          Answer(c, d->controller.GetConsultationByAppointment(c.Param("uuid")), kNotFound);
        }});
  g.GET("/:uuid", {[d](http::Context& c) {
          auto envelope = d->controller.GetConsultationByUUID(c.Param("uuid"));
          if (envelope.success) {
            helpers::LogAudit(d->pool, ActorUUID(c), "view", kConsultationEntity,
                              envelope.data.uuid, std::nullopt);
          }
          // With kNotFound a malformed UUID answers 404, as an unknown one does. The deletion
          // below passes no status and answers 400 for both.
          Answer(c, envelope, kNotFound);
        }});

  // The empty prefix keeps the paths as they are and puts the guard on the routes registered on
  // `authors`.
  http::RouterGroup authors =
      g.Group("", {middleware::RequireRole({"doctor", "manager", "admin"})});
  authors.POST("/upsert", {[d](http::Context& c) {
                 auto request = Bind<UpsertConsultationRequest>(c);
                 // Bind has already answered a body it can't read, so the handler just leaves.
                 if (!request) return;
                 auto [employee, found] = middleware::GetEmployee(c);
                 const std::string actor = found ? employee.UUID : std::string();
                 // The same test as the service makes: a missing and an empty uuid both mean a new
                 // consultation. It is taken before the request is moved away.
                 const bool create = !request->uuid || request->uuid->empty();
                 models::Queries q(d->pool);
                 std::optional<std::string> author =
                     helpers::ResolveActingPractitionerUUID(q, request->practitioner_uuid, actor);
                 // Applies to edits too, as `create` is not looked at yet; a manager passes by
                 // naming a practitioner. A doctor without an author goes on, and for a new
                 // consultation the service looks for one, first in the visit.
                 if (!author && (employee.Role == "manager" || employee.Role == "admin")) {
                   Refuse(c, kUnlinkedAuthorText, 403);
                   return;
                 }
                 // Only a new consultation takes the acting doctor as its author; an edit by
                 // a colleague keeps the one who wrote it.
                 if (create) request->practitioner_uuid = std::move(author);
                 auto envelope = d->controller.UpsertConsultation(actor, std::move(*request));
                 if (envelope.success) {
                   const Consultation& saved = envelope.data;
                   // An update is logged in the service, which holds the values before and after;
                   // logging it here would enter it twice.
                   if (create) {
                     helpers::LogAudit(d->pool, actor, "create", kConsultationEntity, saved.uuid,
                                       std::nullopt);
                   }
                   d->broadcaster.Broadcast({kConsultationEntity, std::string(broadcast::kUpsert),
                                             saved.uuid, ToJson(saved)});
                 }
                 Answer(c, envelope);
               }});
  authors.DELETE("/:uuid", {[d](http::Context& c) {
                   auto envelope = d->controller.DeleteConsultation(c.Param("uuid"));
                   // The envelope carries the consultation as read before the deletion, so its
                   // uuid is at hand for the entry.
                   if (envelope.success) {
                     helpers::LogAudit(d->pool, ActorUUID(c), "delete", kConsultationEntity,
                                       envelope.data.uuid, std::nullopt);
                   }
                   Answer(c, envelope);
                 }});
}

}  // namespace norvessa::routes::consultations
