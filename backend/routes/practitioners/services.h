#pragma once

// The practitioner profiles' business logic over the query layer. Every operation answers
// an envelope; nothing here broadcasts (the routes announce), and only a save writes an
// audit entry. Callers run the rule tables first.

#include <string_view>

#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/practitioners/types.h"

namespace norvessa::routes::practitioners {

class PractitionerService {
 public:
  explicit PractitionerService(database::Pool& pool) : pool_(&pool) {}

  // Creates a profile (no uuid, or an empty one) or merges the request into the stored one;
  // `actor_uuid` is the acting employee of the audit entry.
  APIResponse<Practitioner> CreateOrUpdatePractitioner(const UpsertPractitionerRequest& request,
                                                       std::string_view actor_uuid);
  APIResponse<Practitioner> GetActivePractitioner();
  APIResponse<Practitioner> GetPractitionerByEmployeeUUID(std::string_view employee_uuid);
  APIResponse<Practitioner> GetPractitionerByUUID(std::string_view uuid);
  APIResponse<PractitionerListResponse> ListPractitioners();
  CountResponse CountPractitioners();
  CountResponse CountActivePractitioners();
  // Sets the live profile's active flag; no audit entry, no broadcast (callers announce).
  APIResponse<Practitioner> SetPractitionerActive(const SetPractitionerActiveRequest& request);
  // Soft-deletes the live profile; its employee link and upload references stay.
  APIResponse<Practitioner> DeletePractitioner(std::string_view uuid);

 private:
  database::Pool* pool_;
};

PractitionerService NewPractitionerService(database::Pool& pool);

// The profile of a row, its photo and signature read on `queries` (the caller's connection
// or transaction); an upload that cannot be read is left out without an error.
Practitioner toPractitioner(models::Queries& queries, const models::Practitioner& row);

}  // namespace norvessa::routes::practitioners
