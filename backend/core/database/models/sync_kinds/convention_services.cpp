/*
 * Runs the sync queries for links between conventions and services, and lists them with their
 * types. A link is inserted or left alone, never updated, so the two lookups serve to find the
 * link already stored.
 */
#include "core/database/models/sync_kinds/convention_services.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

// Links have no updated_at, so the time in params is compared with created_at.
Result<std::vector<ConventionService>> ListConventionServicesChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<ConventionService>(db, kListConventionServicesChangedSince, params);
}

// A skipped insert returns no row, even though a matching link exists.
Result<ConventionService> ApplySyncedConventionService(
    Dbtx& db, const ApplySyncedConventionServiceParams& params) {
  return QueryOne<ConventionService>(db, kApplySyncedConventionService, params);
}

Result<ConventionService> GetConventionServiceByUUID(Dbtx& db, std::string_view uuid) {
  return QueryOne<ConventionService>(db, kGetConventionServiceByUUID, uuid);
}

// Finds a link that blocked an insert under a different uuid, which the lookup by uuid would miss.
Result<ConventionService> GetConventionServiceByPair(
    Dbtx& db, const GetConventionServiceByPairParams& params) {
  return QueryOne<ConventionService>(db, kGetConventionServiceByPair, params);
}

void AppendSyncConventionServiceStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<ConventionService, ChangedSinceParams>(kListConventionServicesChangedSince,
                                                                StatementKind::kMany));
  out.push_back(Describe<ConventionService, ApplySyncedConventionServiceParams>(
      kApplySyncedConventionService, StatementKind::kOne));
  out.push_back(
      Describe<ConventionService, std::string>(kGetConventionServiceByUUID, StatementKind::kOne));
  out.push_back(Describe<ConventionService, GetConventionServiceByPairParams>(
      kGetConventionServiceByPair, StatementKind::kOne));
}

}  // namespace norvessa::models
