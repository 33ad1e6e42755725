#include "routes/business/routes.h"

#include <memory>

#include "routes/business/controllers.h"

namespace norvessa::routes::business {
namespace {

struct Domain {
  Domain(database::Pool& pool, broadcast::Broadcaster& b)
      : service(pool), controller(service), broadcaster(&b) {}
  BusinessService service;
  BusinessController controller;
  broadcast::Broadcaster* broadcaster;
};

void writeJSON(http::Context& c, const APIResponse& envelope, int failure_status) {
  http::WriteJSON(c, jsonrec::ToJson(envelope), envelope.success, envelope.error, failure_status);
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto domain = std::make_shared<Domain>(pool, broadcaster);
  auto g = api.Group("/business");

  g.GET("/details", {[domain](http::Context& c) {
          writeJSON(c, domain->controller.GetBusinessDetails(), 404);
        }});
  g.POST("/upsert", {[domain](http::Context& c) {
           auto request = jsonrec::ParseJson<UpsertBusinessDetailsRequest>(c.request().body);
           if (!request) {
             c.JSON(400, http::FailureBody(request.error().message));
             return;
           }
           auto answer = domain->controller.CreateOrUpdateBusiness(*request);
           if (answer.success) {
             domain->broadcaster->Broadcast({"business", std::string(broadcast::kUpsert),
                                             answer.data.uuid, jsonrec::ToJson(answer.data)});
           }
           writeJSON(c, answer, 400);
         }});
}

}  // namespace norvessa::routes::business
