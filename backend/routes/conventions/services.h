#pragma once

// ConventionService: payer conventions (save, list, soft delete) and the services each one
// covers. It holds the pool and serves any number of requests at once; every operation
// answers with the envelope, never a separate error.

#include <string>
#include <string_view>
#include <vector>

#include "core/database/models/conventions.h"
#include "core/database/pool.h"
#include "core/helpers/audit.h"
#include "routes/conventions/types.h"
#include "routes/services/types.h"

namespace norvessa::routes::conventions {

// The entity name of a convention in audit entries and data-change events.
inline constexpr const char* kEntity = "convention";
// The table whose removed link rows are recorded for sync.
inline constexpr const char* kLinkEntity = "convention_services";

Convention toConvention(const models::Convention& row);
// The update's audit items: every field of the table, equal ones included (the audit
// writer keeps only those whose text differs).
std::vector<helpers::FieldChange> ConventionChanges(const models::Convention& before,
                                                    const models::Convention& after);

class ConventionService {
 public:
  explicit ConventionService(database::Pool& pool) : db_(pool) {}

  // Saves in one write transaction; the audit entry follows the commit, and none is
  // written without an actor.
  Envelope<Convention> UpsertConvention(const UpsertConventionRequest& request,
                                        std::string_view actor_uuid);
  Envelope<std::vector<Convention>> ListConventions(bool active_only);
  // Soft delete; the links, the enrolments and the payments that name it stay.
  Envelope<Convention> DeleteConvention(std::string_view uuid);
  // Replaces every link, each with a new uuid, recording the removed ones for sync; all or
  // nothing. The convention is not looked up.
  Envelope<std::vector<services::Service>> SetConventionServices(
      std::string_view convention_uuid, const std::vector<std::string>& service_uuids);
  Envelope<std::vector<services::Service>> ListServicesForConvention(
      std::string_view convention_uuid);

  database::Pool& pool() { return db_; }

 private:
  database::Pool& db_;
};

}  // namespace norvessa::routes::conventions
