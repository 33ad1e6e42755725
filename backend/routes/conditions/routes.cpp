#include "routes/conditions/routes.h"

#include <memory>
#include <string>

#include "core/http/query.h"
#include "routes/conditions/controllers.h"
#include "routes/handlers.h"

namespace norvessa::routes::conditions {
namespace {

constexpr int kBadRequest = 400;

// What the handler shares; it lives as long as the router that holds the handler.
struct Domain {
  explicit Domain(ConditionService s) : service(std::move(s)) {}
  ConditionService service;
  ConditionController controller{service};
};

}  // namespace

void RegisterRoutes(http::RouterGroup& api) { RegisterRoutes(api, seed::LoadConditionCatalog); }

void RegisterRoutes(http::RouterGroup& api, const CatalogLoader& load) {
  auto domain = std::make_shared<Domain>(NewConditionService(load()));
  auto g = api.Group("/conditions");
  g.GET("/search", {[domain](http::Context& c) {
          auto envelope =
              domain->controller.Search(http::QueryValueOr(c.request().query, "search", ""),
                                        QueryInt(c, "page", "1"), QueryInt(c, "perPage", "0"));
          http::WriteJSON(c, jsonrec::ToJson(envelope), envelope.success, envelope.error,
                          kBadRequest);
        }});
}

}  // namespace norvessa::routes::conditions
