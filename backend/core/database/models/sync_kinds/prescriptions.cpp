/*
 * Runs the sync statements for prescriptions themselves, without touching their lines, which have
 * separate statements. Each function binds its parameters to one SQL constant from the header and
 * reads the result back as Prescription.
 */
#include "core/database/models/sync_kinds/prescriptions.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Prescription>> ListPrescriptionsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params) {
  return QueryMany<Prescription>(db, kListPrescriptionsChangedSince, params);
}

Result<Prescription> GetPrescriptionForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Prescription>(db, kGetPrescriptionForSync, uuid);
}

Result<Prescription> ApplySyncedPrescription(Dbtx& db,
                                             const ApplySyncedPrescriptionParams& params) {
  return QueryOne<Prescription>(db, kApplySyncedPrescription, params);
}

// Lists the same three statements with the types used above. The feed is kMany because it returns
// a page; the other two select by uuid or write a single row, hence kOne.
void AppendSyncPrescriptionStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Prescription, ChangedSinceParams>(kListPrescriptionsChangedSince,
                                                           StatementKind::kMany));
  out.push_back(Describe<Prescription, std::string>(kGetPrescriptionForSync, StatementKind::kOne));
  out.push_back(Describe<Prescription, ApplySyncedPrescriptionParams>(kApplySyncedPrescription,
                                                                      StatementKind::kOne));
}

}  // namespace norvessa::models
