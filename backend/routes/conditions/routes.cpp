#include "routes/conditions/routes.h"

#include <charconv>
#include <memory>
#include <string>

#include "core/http/query.h"
#include "routes/conditions/controllers.h"

namespace norvessa::routes::conditions {
namespace {

constexpr int kBadRequest = 400;

// What the handler shares; it lives as long as the router that holds the handler.
struct Domain {
  explicit Domain(ConditionService s) : service(std::move(s)) {}
  ConditionService service;
  ConditionController controller{service};
};

// A base-10 integer from the query, or from the default when the key is missing; anything
// else (out of range included) is 0, which the service's bounds then correct.
std::int64_t QueryInt(const http::Context& c, std::string_view key, std::string_view fallback) {
  std::string text = http::QueryValueOr(c.request().query, key, fallback);
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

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
