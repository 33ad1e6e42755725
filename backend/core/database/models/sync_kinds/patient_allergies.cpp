/*
 * Gives typed calls for the patient allergy feed, lookup and upsert, and describes the three
 * statements for the catalogue. The statements and their rules are defined in the header, so a
 * change to the SQL there reaches both the calls and the catalogue.
 */
#include "core/database/models/sync_kinds/patient_allergies.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PatientAllergy>> ListPatientAllergiesChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PatientAllergy>(db, kListPatientAllergiesChangedSince, params);
}

Result<PatientAllergy> GetPatientAllergyForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PatientAllergy>(db, kGetPatientAllergyForSync, uuid);
}

Result<PatientAllergy> ApplySyncedPatientAllergy(Dbtx& db,
                                                 const ApplySyncedPatientAllergyParams& params) {
  // The row returned is the stored one after the write, so it carries the local id that the
  // parameters lack.
  return QueryOne<PatientAllergy>(db, kApplySyncedPatientAllergy, params);
}

void AppendSyncPatientAllergyStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PatientAllergy, ChangedSinceParams>(kListPatientAllergiesChangedSince,
                                                             StatementKind::kMany));
  out.push_back(
      Describe<PatientAllergy, std::string>(kGetPatientAllergyForSync, StatementKind::kOne));
  out.push_back(Describe<PatientAllergy, ApplySyncedPatientAllergyParams>(
      kApplySyncedPatientAllergy, StatementKind::kOne));
}

}  // namespace norvessa::models
