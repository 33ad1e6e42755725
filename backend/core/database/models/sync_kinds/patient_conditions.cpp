/*
 * Passes the patient condition feed, lookup and upsert to the caller's Dbtx and describes them for
 * the statement catalogue. The feed returns a list, while the other two return one row or an error
 * result.
 */
#include "core/database/models/sync_kinds/patient_conditions.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PatientCondition>> ListPatientConditionsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PatientCondition>(db, kListPatientConditionsChangedSince, params);
}

Result<PatientCondition> GetPatientConditionForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PatientCondition>(db, kGetPatientConditionForSync, uuid);
}

Result<PatientCondition> ApplySyncedPatientCondition(
    Dbtx& db, const ApplySyncedPatientConditionParams& params) {
  return QueryOne<PatientCondition>(db, kApplySyncedPatientCondition, params);
}

// Appends to the caller's list and leaves its earlier entries alone. A statement added to this
// kind needs an entry here to appear in the catalogue.
void AppendSyncPatientConditionStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PatientCondition, ChangedSinceParams>(kListPatientConditionsChangedSince,
                                                               StatementKind::kMany));
  out.push_back(
      Describe<PatientCondition, std::string>(kGetPatientConditionForSync, StatementKind::kOne));
  out.push_back(Describe<PatientCondition, ApplySyncedPatientConditionParams>(
      kApplySyncedPatientCondition, StatementKind::kOne));
}

}  // namespace norvessa::models
