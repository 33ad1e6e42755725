/*
 * Runs the sync statements for links between a bundle service and its components. Links are
 * inserted or left alone, and two lookups cover the two ways a link can already be present: under
 * the pulled uuid, or under another uuid for the same pair.
 */
#include "core/database/models/sync_kinds/service_components.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<ServiceComponent>> ListServiceComponentsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<ServiceComponent>(db, kListServiceComponentsChangedSince, params);
}

Result<ServiceComponent> ApplySyncedServiceComponent(
    Dbtx& db, const ApplySyncedServiceComponentParams& params) {
  return QueryOne<ServiceComponent>(db, kApplySyncedServiceComponent, params);
}

Result<ServiceComponent> GetServiceComponentByUUID(Dbtx& db, std::string_view uuid) {
  return QueryOne<ServiceComponent>(db, kGetServiceComponentByUUID, uuid);
}

// Finds the link that blocked an apply when the lookup by uuid comes up empty.
Result<ServiceComponent> GetServiceComponentByPair(Dbtx& db,
                                                   const GetServiceComponentByPairParams& params) {
  return QueryOne<ServiceComponent>(db, kGetServiceComponentByPair, params);
}

// Has four entries, one for each function above. The pair lookup needs its own parameter struct
// because it binds two values, unlike the uuid lookup.
void AppendSyncServiceComponentStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<ServiceComponent, ChangedSinceParams>(kListServiceComponentsChangedSince,
                                                               StatementKind::kMany));
  out.push_back(Describe<ServiceComponent, ApplySyncedServiceComponentParams>(
      kApplySyncedServiceComponent, StatementKind::kOne));
  out.push_back(
      Describe<ServiceComponent, std::string>(kGetServiceComponentByUUID, StatementKind::kOne));
  out.push_back(Describe<ServiceComponent, GetServiceComponentByPairParams>(
      kGetServiceComponentByPair, StatementKind::kOne));
}

}  // namespace norvessa::models
