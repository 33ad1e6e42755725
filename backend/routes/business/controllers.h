#pragma once

// Checks a save against the rule table; the reader forwards. The App's bound methods call
// these two on the station's own database, without announcing anything.

#include "routes/business/services.h"

namespace norvessa::routes::business {

class BusinessController {
 public:
  explicit BusinessController(BusinessService& service) : service_(&service) {}

  APIResponse GetBusinessDetails() { return service_->GetBusinessDetails(); }
  APIResponse CreateOrUpdateBusiness(const UpsertBusinessDetailsRequest& request);

 private:
  BusinessService* service_;
};

BusinessController NewBusinessController(BusinessService& service);

}  // namespace norvessa::routes::business
