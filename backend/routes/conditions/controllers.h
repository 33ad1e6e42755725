#pragma once

// The search reads only query values the route has already read, so the controller only
// forwards them.

#include <cstdint>
#include <string_view>

#include "routes/conditions/services.h"

namespace norvessa::routes::conditions {

class ConditionController {
 public:
  explicit ConditionController(const ConditionService& service) : service_(&service) {}

  APIResponse<SearchConditionsResponse> Search(std::string_view search, std::int64_t page,
                                               std::int64_t per_page) const {
    return service_->Search(search, page, per_page);
  }

 private:
  const ConditionService* service_;
};

}  // namespace norvessa::routes::conditions
