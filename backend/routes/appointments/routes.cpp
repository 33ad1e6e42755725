/*
 * Turns HTTP requests about visits into controller calls and adds what must follow a successful
 * change. A changing handler binds the body or takes the path UUID, calls the controller, and on
 * success writes an audit entry, announces the visit, settles its payment where the status asks
 * for it, and answers last. The visit is already saved when the payment step runs, so a failure
 * there is logged and leaves the answer alone. All handlers share one Deps, which ties the
 * controller, the service and its payment service to the same pool.
 */
#include "routes/appointments/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/helpers/audit.h"
#include "core/helpers/practitioner.h"
#include "core/http/query.h"
#include "routes/appointments/controllers.h"
#include "routes/handlers.h"
#include "routes/payments/broadcast.h"

namespace norvessa::routes::appointments {

namespace {

constexpr const char* kAppointmentEntity = "appointment";
constexpr const char* kCancelReason = "Appointment cancelled";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  Deps(database::Pool& p, broadcast::Broadcaster& b) : pool(p), broadcaster(b), service(p) {}
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  AppointmentService service;
  // Must stay declared after service: members are built in order of declaration, and the
  // controller keeps a reference to it.
  AppointmentController controller{service};
  // Billing goes through the payment service that the appointment service owns; no second one is
  // made here.
  payments::PaymentService& payments() { return service.payments(); }
};

void AnnounceAppointment(Deps& d, const Appointment& a) {
  d.broadcaster.Broadcast({kAppointmentEntity, std::string(broadcast::kUpsert), a.uuid, ToJson(a)});
}

// Needs a visit that is already saved. On failure it logs and returns, so no payment event goes
// out and the caller is not told.
void EnsurePaymentAndBroadcast(Deps& d, const Appointment& a, std::string_view actor) {
  auto ensured = d.payments().EnsurePaymentForAppointment(a.uuid, a.patient_uuid,
                                                          a.practitioner_uuid, std::nullopt, actor);
  if (!ensured) {
    log::Printf("appointments: failed to ensure payment for {}: {}", a.uuid,
                ensured.error().message);
    return;
  }
  payments::BroadcastPaymentForAppointment(d.broadcaster, d.payments(), a.uuid);
}

// What the visit's payment does after its status moved, by the new status and visit type.
void PaymentStep(Deps& d, const Appointment& a, std::string_view previous_status,
                 std::string_view actor) {
  const bool consultation = a.visit_type == kVisitConsultation;
  // A consultation is billed when the patient goes in, any other visit on arrival, and done bills
  // both. So a procedure moving from scheduled to arrived gets its payment at once, while a
  // consultation making the same move gets none until in_consultation.
  if (a.status == kStatusDone || (a.status == kStatusArrived && !consultation) ||
      (a.status == kStatusInConsultation && consultation)) {
    EnsurePaymentAndBroadcast(d, a, actor);
  } else if (a.status == kStatusNoShow) {
    // There are three outcomes besides an error: a payment with DeletedAt was dropped, one without
    // it was kept, and an empty result means the visit had no bill, so nothing is sent.
    auto settled = d.payments().DropOrRefundPaymentForAppointment(a.uuid, actor);
    if (!settled) {
      log::Printf("appointments: failed to drop/refund payment for {}: {}", a.uuid,
                  settled.error().message);
    } else if (*settled && (*settled)->DeletedAt) {
      // Clients get only the UUID of the dropped payment, with no row data to show.
      d.broadcaster.Broadcast(
          {"payment", std::string(broadcast::kDelete), (*settled)->Uuid, Json()});
    } else if (*settled) {
      payments::BroadcastPayment(d.broadcaster, d.payments(), (*settled)->Uuid);
    }
  } else if (a.status == kStatusCancelled) {
    auto settled = d.payments().CancelOrRefundPaymentForAppointment(a.uuid, kCancelReason, actor);
    if (!settled) {
      log::Printf("appointments: failed to cancel/refund payment for {}: {}", a.uuid,
                  settled.error().message);
    } else {
      // The settled value is not looked at: the payment is looked up again by visit, so a bill
      // that was already cancelled is announced once more and a visit without a bill sends
      // nothing.
      payments::BroadcastPaymentForAppointment(d.broadcaster, d.payments(), a.uuid);
    }
  } else if (a.status == kStatusScheduled && previous_status == kStatusNoShow) {
    // The reopened visit's payment is live again.
    payments::BroadcastPaymentForAppointment(d.broadcaster, d.payments(), a.uuid);
  }
}

// Only the exact text "true" switches a flag on; "TRUE", "1" or a missing key leave it off.
bool QueryFlag(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "") == "true";
}

// Nothing is refused here. A missing text key becomes an empty string, and the service decides
// what an empty filter or day means.
ListAppointmentsRequest ListQuery(const http::Context& c) {
  const std::string& q = c.request().query;
  ListAppointmentsRequest r;
  r.day = http::QueryValueOr(q, "day", "");
  // Defaults are passed as text. A value that is no number, such as days=abc, does not fail the
  // request, and the list still covers the single day.
  r.days = QueryInt(c, "days", "1");
  r.from = http::QueryValueOr(q, "from", "");
  r.to = http::QueryValueOr(q, "to", "");
  r.patient_uuid = http::QueryValueOr(q, "patientUuid", "");
  r.practitioner_uuid = http::QueryValueOr(q, "practitionerUuid", "");
  r.status = http::QueryValueOr(q, "status", "");
  r.visit_type = http::QueryValueOr(q, "visitType", "");
  r.search = http::QueryValueOr(q, "search", "");
  r.walk_ins_only = QueryFlag(c, "walkInsOnly");
  r.scheduled_only = QueryFlag(c, "scheduledOnly");
  r.active_only = QueryFlag(c, "activeOnly");
  r.limit = QueryInt(c, "limit", "0");
  return r;
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  // Each handler holds a share of this object. The pool and the broadcaster are kept by reference,
  // so both must outlive the router.
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/appointments");

  g.GET("/list",
        {[d](http::Context& c) { Answer(c, d->controller.ListAppointments(ListQuery(c))); }});
  g.GET("/day", {[d](http::Context& c) {
          Answer(c, d->controller.GetAppointmentDayBoard(
                        http::QueryValueOr(c.request().query, "day", "")));
        }});
  g.GET("/stats", {[d](http::Context& c) {
          Answer(c, d->controller.GetAppointmentStats(
                        http::QueryValueOr(c.request().query, "day", "")));
        }});
  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertAppointmentRequest>(c);
           // Bind has already written the refusal when it yields nothing, so answering here would
           // be a second answer.
           if (!request) return;
           // Read before the request is moved into the controller below. A missing and an empty
           // uuid both mean a new visit.
           const bool create = !request->uuid || request->uuid->empty();
           const std::string actor = ActorUUID(c);
           // Only a new visit takes the acting doctor's own profile; an update without a
           // practitioner keeps the one it has.
           if (create && !actor.empty()) {
             models::Queries q(d->pool);
             request->practitioner_uuid =
                 helpers::ResolveActingPractitionerUUID(q, request->practitioner_uuid, actor);
           }
           auto envelope = d->controller.UpsertAppointment(std::move(*request), actor);
           if (envelope.success) {
             const Appointment& a = envelope.data;
             // Only a creation is logged here; an update through this route writes no entry from
             // the handler.
             if (create)
               helpers::LogAudit(d->pool, actor, "create", kAppointmentEntity, a.uuid,
                                 std::nullopt);
             // The visit goes out before its payment, so clients hear of the visit first.
             AnnounceAppointment(*d, a);
             // This matches what PaymentStep does on arrival. It looks at the resulting status and
             // not at create, so editing a visit that has already arrived ensures its payment too.
             if (a.status == kStatusArrived && a.visit_type != kVisitConsultation) {
               EnsurePaymentAndBroadcast(*d, a, actor);
             }
           }
           Answer(c, envelope);
         }});
  g.POST("/status", {[d](http::Context& c) {
           auto request = Bind<SetAppointmentStatusRequest>(c);
           if (!request) return;
           const std::string actor = ActorUUID(c);
           StatusMove move = d->controller.SetAppointmentStatus(std::move(*request), actor);
           if (move.answer.success) {
             const Appointment& a = move.answer.data;
             // Stays empty when the status did not change; the update entry is written all the
             // same, without details.
             std::optional<std::string> details;
             if (!move.previous_status.empty() && move.previous_status != a.status) {
               details = helpers::DiffDetails(
                   {helpers::Changed("status", move.previous_status, a.status)});
             }
             helpers::LogAudit(d->pool, actor, "update", kAppointmentEntity, a.uuid, details);
             AnnounceAppointment(*d, a);
             // The previous status matters only for a visit back at scheduled: coming from no_show
             // its payment is announced, coming from arrived nothing is sent.
             PaymentStep(*d, a, move.previous_status, actor);
           }
           Answer(c, move.answer);
         }});
  g.POST("/call-next", {[d](http::Context& c) {
           auto request = Bind<CallNextPatientRequest>(c);
           if (!request) return;
           auto envelope = d->controller.CallNextPatient(request->practitioner_uuid);
           // The desk is told whom to send in; the visit itself is not changed.
           if (envelope.success && envelope.data.called && envelope.data.appointment) {
             d->broadcaster.BroadcastAlert(
                 {"call_next_patient", ToJson(*envelope.data.appointment), "assistant"});
           }
           Answer(c, envelope);
         }});
  g.POST("/check-slot", {[d](http::Context& c) {
           auto request = Bind<SlotCheckRequest>(c);
           if (!request) return;
           Answer(c, d->controller.CheckAppointmentSlot(std::move(*request)));
         }});
  g.GET("/:uuid", {[d](http::Context& c) {
          // Every failed lookup answers 404 here, a malformed UUID included, where the other
          // routes use the default status for refusals.
          Answer(c, d->controller.GetAppointmentByUUID(c.Param("uuid")), kNotFound);
        }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeleteAppointment(c.Param("uuid"));
             if (envelope.success) {
               // The UUID comes from the deleted row and not from the path. The visit's payment is
               // left as it is.
               helpers::LogAudit(d->pool, ActorUUID(c), "delete", kAppointmentEntity,
                                 envelope.data.uuid, std::nullopt);
               d->broadcaster.Broadcast({kAppointmentEntity, std::string(broadcast::kDelete),
                                         envelope.data.uuid, Json()});
             }
             Answer(c, envelope);
           }});
}

}  // namespace norvessa::routes::appointments
