/*
 * Connects the medical history SQL to the shared query helpers and to the statement registry,
 * using the same row type for the feed, the lookup and the apply statement.
 */
#include "core/database/models/sync_kinds/patient_medical_history.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PatientMedicalHistory>> ListPatientMedicalHistoryChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PatientMedicalHistory>(db, kListPatientMedicalHistoryChangedSince, params);
}

// Finds soft-deleted entries too, so a caller that needs a live one has to look at the row's
// deletion time.
Result<PatientMedicalHistory> GetPatientMedicalHistoryForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PatientMedicalHistory>(db, kGetPatientMedicalHistoryForSync, uuid);
}

// The caller has to tell the no-rows error, which means the stored entry won, from a real database
// failure.
Result<PatientMedicalHistory> ApplySyncedPatientMedicalHistory(
    Dbtx& db, const ApplySyncedPatientMedicalHistoryParams& params) {
  return QueryOne<PatientMedicalHistory>(db, kApplySyncedPatientMedicalHistory, params);
}

// The types named here should be the ones the functions above use, or the registry would describe
// something other than what runs.
void AppendSyncPatientMedicalHistoryStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PatientMedicalHistory, ChangedSinceParams>(
      kListPatientMedicalHistoryChangedSince, StatementKind::kMany));
  out.push_back(Describe<PatientMedicalHistory, std::string>(kGetPatientMedicalHistoryForSync,
                                                             StatementKind::kOne));
  out.push_back(Describe<PatientMedicalHistory, ApplySyncedPatientMedicalHistoryParams>(
      kApplySyncedPatientMedicalHistory, StatementKind::kOne));
}

}  // namespace norvessa::models
