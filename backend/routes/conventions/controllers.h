#pragma once

// ConventionController: checks what a request brings (the rule table for a save, the UUID
// form for a path) and calls the service. No HTTP types here; every method answers an
// envelope, a refused check as "Validation failed" with the rule's message.

#include <string>
#include <string_view>
#include <vector>

#include "routes/conventions/services.h"

namespace norvessa::routes::conventions {

class ConventionController {
 public:
  explicit ConventionController(ConventionService& service) : convention_service_(service) {}

  Envelope<Convention> UpsertConvention(UpsertConventionRequest request,
                                        std::string_view actor_uuid);
  Envelope<std::vector<Convention>> ListConventions(bool active_only);
  Envelope<Convention> DeleteConvention(std::string_view uuid);
  Envelope<std::vector<services::Service>> SetConventionServices(
      std::string_view convention_uuid, const std::vector<std::string>& service_uuids);
  Envelope<std::vector<services::Service>> ListServicesForConvention(
      std::string_view convention_uuid);

 private:
  ConventionService& convention_service_;
};

}  // namespace norvessa::routes::conventions
