#pragma once

// The clinic details: one JSON document in the `configurations` row "business".

#include "core/database/pool.h"
#include "routes/business/types.h"

namespace norvessa::routes::business {

class BusinessService {
 public:
  explicit BusinessService(database::Pool& pool) : pool_(&pool) {}

  // The stored document with its logo.
  APIResponse GetBusinessDetails();
  // Replaces the whole document with one built from the request alone; a request without
  // `uuid` gives the clinic a new identity.
  APIResponse CreateOrUpdateBusiness(const UpsertBusinessDetailsRequest& request);

 private:
  database::Pool* pool_;
};

BusinessService NewBusinessService(database::Pool& pool);

}  // namespace norvessa::routes::business
