#pragma once

// VisitServiceController: a path UUID is checked before the service runs; the body of a
// new line goes to the service as sent, which makes every check of its own.

#include <string_view>

#include "routes/visit_services/services.h"

namespace norvessa::routes::visit_services {

class VisitServiceController {
 public:
  explicit VisitServiceController(VisitServiceService& service) : service_(service) {}

  Envelope<VisitService> UpsertVisitService(const UpsertVisitServiceRequest& request,
                                            std::string_view actor_uuid);
  Envelope<ListVisitServicesResponse> ListVisitServices(std::string_view appointment_uuid);
  Envelope<VisitService> DeleteVisitService(std::string_view uuid, std::string_view actor_uuid);

 private:
  VisitServiceService& service_;
};

}  // namespace norvessa::routes::visit_services
