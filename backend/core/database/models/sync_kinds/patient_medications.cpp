/*
 * Runs the medication statements for sync through the shared query helpers and describes them for
 * the registry, with the SQL text itself kept in the header.
 */
#include "core/database/models/sync_kinds/patient_medications.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

// An empty vector means that no row lies past the cursor, provided the limit is above zero.
Result<std::vector<PatientMedication>> ListPatientMedicationsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PatientMedication>(db, kListPatientMedicationsChangedSince, params);
}

Result<PatientMedication> GetPatientMedicationForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PatientMedication>(db, kGetPatientMedicationForSync, uuid);
}

// Returns the row read back from the table, so it carries the local id that the parameters lack.
Result<PatientMedication> ApplySyncedPatientMedication(
    Dbtx& db, const ApplySyncedPatientMedicationParams& params) {
  return QueryOne<PatientMedication>(db, kApplySyncedPatientMedication, params);
}

// The lookup is described with std::string although the call takes a string_view; both stand for
// its one text placeholder.
void AppendSyncPatientMedicationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PatientMedication, ChangedSinceParams>(kListPatientMedicationsChangedSince,
                                                                StatementKind::kMany));
  out.push_back(
      Describe<PatientMedication, std::string>(kGetPatientMedicationForSync, StatementKind::kOne));
  out.push_back(Describe<PatientMedication, ApplySyncedPatientMedicationParams>(
      kApplySyncedPatientMedication, StatementKind::kOne));
}

}  // namespace norvessa::models
