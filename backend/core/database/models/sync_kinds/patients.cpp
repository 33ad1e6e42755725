/*
 * Runs the patient feed, lookup and apply statements through the shared query helpers, and adds
 * registry entries that give the row and parameter types of patient statements.
 */
#include "core/database/models/sync_kinds/patients.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Patient>> ListPatientsChangedSince(Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<Patient>(db, kListPatientsChangedSince, params);
}

// Reads without changing anything, so it can be used before or after an apply to see the stored
// copy.
Result<Patient> GetPatientForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Patient>(db, kGetPatientForSync, uuid);
}

// The returned patient also holds columns that the parameters do not set, such as the conflict
// flag.
Result<Patient> ApplySyncedPatient(Dbtx& db, const ApplySyncedPatientParams& params) {
  return QueryOne<Patient>(db, kApplySyncedPatient, params);
}

void AppendSyncPatientStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Patient, ChangedSinceParams>(kListPatientsChangedSince, StatementKind::kMany));
  out.push_back(
      Describe<Patient, ApplySyncedPatientParams>(kApplySyncedPatient, StatementKind::kOne));
}

}  // namespace norvessa::models
