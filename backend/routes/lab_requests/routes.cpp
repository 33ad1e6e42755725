/*
 * Binds the lab request URLs to the controller and adds what the controller leaves out: who is
 * acting, the audit entries and the broadcasts. A handler reads the path, query or body, calls the
 * controller and writes the envelope with Answer. Audit entries and broadcasts are made after a
 * successful envelope and before the answer is written. The handlers share one Deps, and the
 * clinical writes sit in a subgroup behind a role check.
 */
#include "routes/lab_requests/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/helpers/audit.h"
#include "core/helpers/practitioner.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/handlers.h"
#include "routes/lab_requests/controllers.h"
#include "routes/payments/broadcast.h"
#include "routes/visit_services/services.h"

namespace norvessa::routes::lab_requests {

namespace {

constexpr const char* kVisitServiceEntity = "visit_service";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b) : pool(p), broadcaster(b), service(p) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  LabRequestService service;
  // Declared after service because members are built in declaration order and this one refers to
  // the service beside it. A copied Deps would have a controller still bound to the first one's
  // service, so share it by pointer.
  LabRequestController controller{service};
};

// True for the exact text "true" alone; "1", "TRUE" or an absent key give false.
bool LabQueryFlag(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "") == "true";
}

std::string LabQueryText(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "");
}

// Sends the request's full JSON after a creation and after a voiding alike, so a void goes out as
// an upsert and not as a removal.
void AnnounceRequest(Deps& d, const LabRequest& request) {
  d.broadcaster.Broadcast(
      {kEntity, std::string(broadcast::kUpsert), request.uuid, ToJson(request)});
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  // The handlers capture this pointer by value, so the Deps stays alive after this function
  // returns and until the last handler is gone.
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/lab-requests");

  // The search argument is fixed to empty: this list reads no search key from the query. An absent
  // page counts as 1 and an absent perPage as 0.
  g.GET("/list", {[d](http::Context& c) {
          Answer(c, d->controller.ListLabRequests(
                        LabQueryText(c, "patientUuid"), LabQueryText(c, "consultationUuid"), "",
                        LabQueryFlag(c, "includeVoided"), QueryInt(c, "page", "1"),
                        QueryInt(c, "perPage", "0")));
        }});
  g.GET("/results", {[d](http::Context& c) {
          Answer(c, d->controller.ListLabResults(
                        LabQueryText(c, "search"), LabQueryFlag(c, "pendingOnly"),
                        LabQueryText(c, "from"), LabQueryText(c, "to"), QueryInt(c, "page", "1"),
                        QueryInt(c, "perPage", "0")));
        }});
  g.GET("/appointments/:appointmentUuid/items", {[d](http::Context& c) {
          Answer(c, d->controller.ListLabRequestItemsForAppointment(c.Param("appointmentUuid")));
        }});
  // A failed envelope is answered with 404 here instead of the default 400 used by the routes
  // around it, so a practitioner UUID of "nope" gives 404.
  g.GET("/print-settings/:practitionerUuid", {[d](http::Context& c) {
          Answer(c, d->controller.GetLabRequestPrintSettings(c.Param("practitionerUuid")),
                 kNotFound);
        }});
  g.POST("/print-settings/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertLabRequestPrintSettingsRequest>(c);
           if (!request) return;
           Answer(c, d->controller.UpsertLabRequestPrintSettings(*request));
         }});
  g.GET("/:uuid", {[d](http::Context& c) {
          auto envelope = d->controller.GetLabRequestByUUID(c.Param("uuid"));
          if (envelope.success) {
            helpers::LogAudit(d->pool, ActorUUID(c), "view", kEntity, envelope.data.uuid,
                              std::nullopt);
          }
          Answer(c, envelope);
        }});
  // Answers the same JSON envelope as the plain read. What differs is the audit entry, "print" in
  // place of "view".
  g.GET("/:uuid/pdf", {[d](http::Context& c) {
          const std::string uuid(c.Param("uuid"));
          auto envelope = d->controller.GetLabRequestByUUID(uuid);
          if (envelope.success) {
            helpers::LogAudit(d->pool, ActorUUID(c), "print", kEntity, uuid, std::nullopt);
          }
          Answer(c, envelope);
        }});

  // The empty prefix leaves the URLs directly under /lab-requests and adds the role check. A route
  // that must be limited to these roles has to be registered on clinical and not on g.
  http::RouterGroup clinical =
      g.Group("", {middleware::RequireRole({"doctor", "manager", "admin"})});
  clinical.POST(
      "/create", {[d](http::Context& c) {
        auto request = Bind<CreateLabRequestRequest>(c);
        // With nothing decoded the handler ends here, before the service, the audit or a broadcast
        // is reached.
        if (!request) return;
        const std::string actor = ActorUUID(c);
        // For a known actor the body's practitioner goes through the resolver and is replaced by
        // its result before validation. A doctor who names no practitioner gets their own profile.
        // Without an actor the body's value stands.
        if (!actor.empty()) {
          models::Queries q(d->pool);
          request->practitioner_uuid =
              helpers::ResolveActingPractitionerUUID(q, request->practitioner_uuid, actor);
        }
        std::vector<models::VisitService> billed;
        auto envelope = d->controller.CreateLabRequest(*request, actor, &billed);
        // The order matters to listeners: the request first, then its billing lines, then the
        // payment whose total includes them. A refused creation announces nothing.
        if (envelope.success) {
          helpers::LogAudit(d->pool, actor, "create", kEntity, envelope.data.uuid, std::nullopt);
          AnnounceRequest(*d, envelope.data);
          for (const auto& line : billed) {
            d->broadcaster.Broadcast({kVisitServiceEntity, std::string(broadcast::kUpsert),
                                      line.Uuid, ToJson(visit_services::hydrate(line))});
          }
          // One payment broadcast serves all the lines, and the first line names the visit.
          // front() on an empty vector is undefined, hence the test for a request that added no
          // billing lines.
          if (!billed.empty()) {
            payments::BroadcastPaymentForAppointment(d->broadcaster, d->service.payments(),
                                                     billed.front().AppointmentUuid);
          }
        }
        Answer(c, envelope);
      }});
  clinical.POST("/items/:uuid/result", {[d](http::Context& c) {
                  auto request = Bind<UpdateLabRequestItemResultRequest>(c);
                  if (!request) return;
                  // Set after decoding, so the item in the path wins over a uuid in the body.
                  request->uuid = c.Param("uuid");
                  auto envelope = d->controller.UpdateLabRequestItemResult(*request);
                  // Audited under the item's entity and the item's own UUID. A recorded result is
                  // not broadcast.
                  if (envelope.success) {
                    helpers::LogAudit(d->pool, ActorUUID(c), "update", kItemEntity,
                                      envelope.data.uuid, std::nullopt);
                  }
                  Answer(c, envelope);
                }});
  clinical.POST("/:uuid/void", {[d](http::Context& c) {
                  // A body that does not decode, or none, voids without a reason.
                  VoidLabRequestRequest request;
                  if (auto body = jsonrec::ParseJson<VoidLabRequestBody>(c.request().body)) {
                    request.reason = std::move(body->reason);
                  }
                  // The path decides which request is voided; the body supplies the reason alone.
                  request.uuid = c.Param("uuid");
                  auto envelope = d->controller.VoidLabRequest(request);
                  if (envelope.success) {
                    // The reason becomes the entry's details. It is still intact here because the
                    // controller took the request by const reference.
                    helpers::LogAudit(d->pool, ActorUUID(c), "delete", kEntity, envelope.data.uuid,
                                      request.reason);
                    AnnounceRequest(*d, envelope.data);
                  }
                  Answer(c, envelope);
                }});
}

}  // namespace norvessa::routes::lab_requests
