#pragma once

// The first administrator of a new installation, on this station's own database.

#include <string>
#include <string_view>

#include "core/database/pool.h"
#include "routes/employees/admin/types.h"

namespace norvessa::routes::admin {

class AdminService {
 public:
  explicit AdminService(database::Pool& pool) : pool_(&pool) {}

  ServiceResponse<AdminDetails> CheckAdminExists();
  ServiceResponse<CreateFirstAdminResponse> CreateFirstAdmin(
      const CreateFirstAdminRequest& request);

 private:
  database::Pool* pool_;
};

AdminService NewAdminService(database::Pool& pool);

// A stored instant as RFC 3339: the text's own date, time and zone, the fraction of a
// second without trailing zeros and left out when zero. A text that does not read as
// RFC 3339 gives the zero instant, "0001-01-01T00:00:00Z".
std::string FormatRFC3339(std::string_view stored);

// The local time now in RFC 3339 with whole seconds and the zone offset ("Z" for UTC).
std::string LocalRFC3339Now();

}  // namespace norvessa::routes::admin
