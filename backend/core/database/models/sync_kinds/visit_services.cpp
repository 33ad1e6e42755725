/*
 * Runs the visit service sync statements and describes them for the registry. A caller can look up
 * the stored row by uuid, apply a pulled copy, and learn from the result whether the copy was
 * written.
 */
#include "core/database/models/sync_kinds/visit_services.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<VisitService>> ListVisitServicesChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params) {
  return QueryMany<VisitService>(db, kListVisitServicesChangedSince, params);
}

Result<VisitService> GetVisitServiceForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<VisitService>(db, kGetVisitServiceForSync, uuid);
}

// A refused copy comes back as an error value, so callers need to tell the no-rows case from a
// real failure.
Result<VisitService> ApplySyncedVisitService(Dbtx& db,
                                             const ApplySyncedVisitServiceParams& params) {
  return QueryOne<VisitService>(db, kApplySyncedVisitService, params);
}

void AppendSyncVisitServiceStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<VisitService, ChangedSinceParams>(kListVisitServicesChangedSince,
                                                           StatementKind::kMany));
  // Described with std::string although the function takes a view; both stand for the single uuid
  // parameter.
  out.push_back(Describe<VisitService, std::string>(kGetVisitServiceForSync, StatementKind::kOne));
  out.push_back(Describe<VisitService, ApplySyncedVisitServiceParams>(kApplySyncedVisitService,
                                                                      StatementKind::kOne));
}

}  // namespace norvessa::models
