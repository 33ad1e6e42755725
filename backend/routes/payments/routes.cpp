/*
 * Turns HTTP requests under /payments into calls on one PaymentController and writes the returned
 * envelope as the answer. Handlers share a single Deps object, which ties the database pool,
 * broadcaster, service and controller together. A handler that changes data first binds its body,
 * if it takes one, and stops when binding fails. It then calls the controller with the acting
 * employee's uuid, announces the payment if the change took effect, and answers last. Reads
 * announce nothing, but viewing or printing one payment leaves an audit entry.
 */
#include "routes/payments/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/helpers/audit.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/handlers.h"
#include "routes/payments/broadcast.h"
#include "routes/payments/controllers.h"

namespace norvessa::routes::payments {

namespace {

constexpr const char* kEntity = "payment";

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  // The clock is moved into the service, so Deps keeps no copy of its own.
  Deps(database::Pool& p, broadcast::Broadcaster& b, std::shared_ptr<const Clock> clock)
      : pool(p), broadcaster(b), service(p, std::move(clock)) {}
  // Pool and broadcaster are borrowed, so the caller must keep both alive for as long as any
  // handler can run.
  database::Pool& pool;
  broadcast::Broadcaster& broadcaster;
  PaymentService service;
  // Must stay declared below `service`: members are built in declaration order, and this
  // initializer uses it.
  PaymentController controller{service};

  // Takes only the uuid and passes the service along for loading the payment, so call it after the
  // change has succeeded.
  void Announce(std::string_view payment_uuid) {
    BroadcastPayment(broadcaster, service, payment_uuid);
  }
};

// An absent parameter reads as an empty string, so the controller gets no separate sign that it
// was left out.
std::string Query(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "");
}

// A read of one payment that writes an audit entry of `operation` when it is found.
void RegisterAuditedRead(http::RouterGroup& g, const std::shared_ptr<Deps>& d,
                         const std::string& path, const char* operation, bool entity_from_path) {
  // `operation` is captured as a bare pointer, so callers must pass text that outlives the router,
  // such as a string literal.
  g.GET(path, {[d, operation, entity_from_path](http::Context& c) {
          const std::string uuid(c.Param("uuid"));
          auto envelope = d->controller.GetPaymentByUUID(uuid);
          // A refused or unknown uuid leaves no audit entry.
          if (envelope.success) {
            // A view is recorded under the uuid of the loaded payment, a print under the path
            // value as received.
            helpers::LogAudit(d->pool, ActorUUID(c), operation, kEntity,
                              entity_from_path ? uuid : envelope.data.uuid, std::nullopt);
          }
          Answer(c, envelope);
        }});
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster, std::shared_ptr<const Clock> clock) {
  // Each handler copies this pointer, which keeps Deps alive after the function returns.
  auto d = std::make_shared<Deps>(pool, broadcaster, std::move(clock));
  http::RouterGroup g = api.Group("/payments");

  g.GET("/list", {[d](http::Context& c) {
          ListPaymentsRequest request;
          // The defaults are given as text and parsed like real values; a missing perPage arrives
          // as 0 and the listing then picks its own page size.
          request.page = QueryInt(c, "page", "1");
          request.per_page = QueryInt(c, "perPage", "0");
          request.patient_uuid = Query(c, "patientUuid");
          request.appointment_uuid = Query(c, "appointmentUuid");
          request.status = Query(c, "status");
          request.from = Query(c, "from");
          request.to = Query(c, "to");
          request.search = Query(c, "search");
          Answer(c, d->controller.ListPayments(request));
        }});
  g.GET("/revenue-summary",
        {[d](http::Context& c) { Answer(c, d->controller.GetRevenueSummary(Query(c, "date"))); }});

  RegisterAuditedRead(g, d, "/:uuid", "view", /*entity_from_path=*/false);
  // The receipt is laid out by the interface from the payment; the print is what is kept.
  RegisterAuditedRead(g, d, "/:uuid/pdf", "print", /*entity_from_path=*/true);
  g.GET("/:uuid/transactions", {[d](http::Context& c) {
          Answer(c, d->controller.ListPaymentTransactions(c.Param("uuid")));
        }});
  g.GET("/:uuid/revisions", {[d](http::Context& c) {
          Answer(c, d->controller.ListPaymentRevisions(c.Param("uuid")));
        }});
  g.GET("/:uuid/print-history", {[d](http::Context& c) {
          Answer(c, d->controller.GetPaymentPrintHistory(c.Param("uuid")));
        }});
  g.GET("/:uuid/eligible-conventions", {[d](http::Context& c) {
          Answer(c, d->controller.ListEligibleConventionsForPayment(c.Param("uuid")));
        }});

  g.POST("/:uuid/convention", {[d](http::Context& c) {
           auto request = Bind<ApplyConventionRequest>(c);
           // Bind has already answered with the refusal when it returns nothing, so the handler
           // must not answer again.
           if (!request) return;
           const std::string uuid(c.Param("uuid"));
           auto envelope =
               d->controller.ApplyConventionToPayment(uuid, std::move(*request), ActorUUID(c));
           // Success alone is not enough here: a change that first needs a refund confirmed
           // succeeds with `applied` false and has altered nothing to announce.
           if (envelope.success && envelope.data.applied) d->Announce(uuid);
           Answer(c, envelope);
         }});
  g.POST("/:uuid/claim", {[d](http::Context& c) {
           auto request = Bind<UpdateInsurerClaimRequest>(c);
           if (!request) return;
           const std::string uuid(c.Param("uuid"));
           auto envelope =
               d->controller.UpdateInsurerClaim(uuid, std::move(*request), ActorUUID(c));
           if (envelope.success) d->Announce(uuid);
           Answer(c, envelope);
         }});
  g.DELETE("/:uuid/convention", {[d](http::Context& c) {
             const std::string uuid(c.Param("uuid"));
             auto envelope = d->controller.RemoveConventionFromPayment(uuid, ActorUUID(c));
             if (envelope.success) d->Announce(uuid);
             Answer(c, envelope);
           }});

  // Discounts are the managers' and administrators' alone.
  http::RouterGroup managers = g.Group("", {middleware::RequireRole({"manager", "admin"})});
  // The group's empty prefix leaves the path under /payments and adds just the role check, which
  // refuses before the body is read.
  managers.POST("/:uuid/discount", {[d](http::Context& c) {
                  auto request = Bind<ApplyDiscountRequest>(c);
                  if (!request) return;
                  const std::string uuid(c.Param("uuid"));
                  auto envelope =
                      d->controller.ApplyDiscountToPayment(uuid, std::move(*request), ActorUUID(c));
                  if (envelope.success && envelope.data.applied) d->Announce(uuid);
                  Answer(c, envelope);
                }});
  managers.DELETE("/:uuid/discount", {[d](http::Context& c) {
                    const std::string uuid(c.Param("uuid"));
                    auto envelope = d->controller.RemoveDiscountFromPayment(uuid, ActorUUID(c));
                    if (envelope.success) d->Announce(uuid);
                    Answer(c, envelope);
                  }});

  // A step's change is announced as its payment's.
  g.POST("/transactions/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertPaymentTransactionRequest>(c);
           if (!request) return;
           auto envelope =
               d->controller.UpsertPaymentTransaction(std::move(*request), ActorUUID(c));
           // The path carries no payment uuid here, so it is taken from the stored step in the
           // result.
           if (envelope.success) d->Announce(envelope.data.payment_uuid);
           Answer(c, envelope);
         }});
  g.POST("/transactions/:uuid/refund", {[d](http::Context& c) {
           // In this path `:uuid` names the step, not the payment.
           auto envelope = d->controller.RefundPaymentTransaction(c.Param("uuid"), ActorUUID(c));
           if (envelope.success) d->Announce(envelope.data.payment_uuid);
           Answer(c, envelope);
         }});
  g.DELETE("/transactions/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeletePaymentTransaction(c.Param("uuid"), ActorUUID(c));
             if (envelope.success) d->Announce(envelope.data.payment_uuid);
             Answer(c, envelope);
           }});
}

}  // namespace norvessa::routes::payments
