#pragma once

// The practitioner profiles' business logic over the query layer.

#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/practitioners/types.h"

namespace norvessa::routes::practitioners {

class PractitionerService {
 public:
  explicit PractitionerService(database::Pool& pool) : pool_(&pool) {}

  // Sets the live profile's active flag; no audit entry, no broadcast (callers announce).
  APIResponse<Practitioner> SetPractitionerActive(const SetPractitionerActiveRequest& request);

 private:
  database::Pool* pool_;
};

PractitionerService NewPractitionerService(database::Pool& pool);

// The profile of a row, its photo and signature read on `queries` (the caller's connection
// or transaction); an upload that cannot be read is left out without an error.
Practitioner toPractitioner(models::Queries& queries, const models::Practitioner& row);

}  // namespace norvessa::routes::practitioners
