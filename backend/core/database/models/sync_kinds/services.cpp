/*
 * Runs the sync statements for services: the paged feed, the guarded write and the lookup by uuid,
 * each a thin call around a SQL constant from the header.
 */
#include "core/database/models/sync_kinds/services.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Service>> ListServicesChangedSince(Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<Service>(db, kListServicesChangedSince, params);
}

Result<Service> ApplySyncedService(Dbtx& db, const ApplySyncedServiceParams& params) {
  return QueryOne<Service>(db, kApplySyncedService, params);
}

Result<Service> GetServiceByUUIDIncludingDeleted(Dbtx& db, std::string_view uuid) {
  return QueryOne<Service>(db, kGetServiceByUUIDIncludingDeleted, uuid);
}

// Changing a function's parameter or row type above means changing its entry here too, as nothing
// in this function ties the two together.
void AppendSyncServiceStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Service, ChangedSinceParams>(kListServicesChangedSince, StatementKind::kMany));
  out.push_back(
      Describe<Service, ApplySyncedServiceParams>(kApplySyncedService, StatementKind::kOne));
  out.push_back(
      Describe<Service, std::string>(kGetServiceByUUIDIncludingDeleted, StatementKind::kOne));
}

}  // namespace norvessa::models
