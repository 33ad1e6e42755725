/*
 * Turns HTTP requests under "/drugs" into controller calls and writes the resulting envelopes back
 * as JSON. One shared Deps object holds the service and controller, and each handler captures a
 * shared pointer to it. A handler binds or reads its input, calls the controller, announces a
 * successful save or deletion, then answers. The two check routes answer through AnswerCheck,
 * which adds the names of unknown drugs.
 */
#include "routes/drugs/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "routes/drugs/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::drugs {

namespace {

// What every handler shares; it lives as long as the router that holds the handlers.
struct Deps {
  // The pool and the broadcaster come in by reference and must outlive the router.
  Deps(database::Pool& p, broadcast::Broadcaster& b) : broadcaster(b), service(p) {}
  broadcast::Broadcaster& broadcaster;
  DrugService service;
  // Members are initialised in declaration order, so the service has to stand above the controller
  // built from it.
  DrugController controller{service};
};

// Just the exact text "true" sets a flag; "TRUE", "1" and a missing key all count as false.
bool QueryFlag(const http::Context& c, std::string_view key) {
  return http::QueryValueOr(c.request().query, key, "") == "true";
}

// A check's answer: the envelope, with the drugs it does not know beside its data.
template <class T>
void AnswerCheck(http::Context& c, const CheckEnvelope<T>& envelope) {
  // A failed check is answered as a plain envelope, without the list of unknown drugs.
  if (!envelope.success) return Answer(c, static_cast<const Envelope<T>&>(envelope));
  Json body = ToJson(static_cast<const Envelope<T>&>(envelope));
  // The key is present only when there is something to name, so a client must treat its absence as
  // "all drugs known".
  if (!envelope.unrecognised.empty()) body["unrecognised"] = envelope.unrecognised;
  c.JSON(200, body);
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto d = std::make_shared<Deps>(pool, broadcaster);
  http::RouterGroup g = api.Group("/drugs");

  g.GET("/list", {[d](http::Context& c) {
          const std::string& q = c.request().query;
          ListDrugsRequest request;
          request.page = QueryInt(c, "page", "1");
          // The "0" stands for "not given": the service replaces a page size below 1 by its
          // default of 50.
          request.per_page = QueryInt(c, "perPage", "0");
          request.search = http::QueryValueOr(q, "search", "");
          request.status = http::QueryValueOr(q, "status", "");
          request.list = http::QueryValueOr(q, "list", "");
          request.code = http::QueryValueOr(q, "code", "");
          request.retail_only = QueryFlag(c, "retailOnly");
          request.manual_only = QueryFlag(c, "manualOnly");
          request.active_only = QueryFlag(c, "activeOnly");
          Answer(c, d->controller.ListDrugs(request));
        }});
  g.GET("/stats", {[d](http::Context& c) { Answer(c, d->controller.GetDrugStats()); }});
  g.POST("/upsert", {[d](http::Context& c) {
           auto request = Bind<UpsertDrugRequest>(c);
           // An empty result means the body was refused and Bind has already answered, so the
           // handler must not write a second answer.
           if (!request) return;
           auto envelope = d->controller.UpsertDrug(std::move(*request), ActorUUID(c));
           // A refused save announces nothing. The stored drug is sent whole, so listeners get the
           // settled values and not just the fields of the request.
           if (envelope.success) {
             d->broadcaster.Broadcast({kEntity, std::string(broadcast::kUpsert), envelope.data.uuid,
                                       ToJson(envelope.data)});
           }
           Answer(c, envelope);
         }});
  g.POST("/import", {[d](http::Context& c) { Answer(c, d->controller.ImportDrugCatalog()); }});
  g.GET("/interaction-classes",
        {[d](http::Context& c) { Answer(c, d->controller.ListInteractionClasses()); }});
  g.POST("/check-allergy", {[d](http::Context& c) {
           auto request = Bind<CheckAllergyConflictsRequest>(c);
           if (!request) return;
           AnswerCheck(c, d->controller.CheckAllergyConflicts(*request));
         }});
  g.POST("/check-interactions", {[d](http::Context& c) {
           auto request = Bind<CheckDrugInteractionsRequest>(c);
           if (!request) return;
           AnswerCheck(c, d->controller.CheckDrugInteractions(*request));
         }});
  g.GET("/:uuid", {[d](http::Context& c) {
          // Failures here answer 404, a malformed UUID included, while the deletion below keeps
          // the default failure status of 400.
          Answer(c, d->controller.GetDrugByUUID(c.Param("uuid")), kNotFound);
        }});
  g.DELETE("/:uuid", {[d](http::Context& c) {
             auto envelope = d->controller.DeleteDrug(c.Param("uuid"));
             if (envelope.success) {
               // A deletion is announced by its UUID alone, with an empty Json as the data.
               d->broadcaster.Broadcast(
                   {kEntity, std::string(broadcast::kDelete), envelope.data.uuid, Json()});
             }
             Answer(c, envelope);
           }});
}

}  // namespace norvessa::routes::drugs
