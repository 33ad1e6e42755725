/*
 * Pairs the vaccination statements with their types, first in the functions that run them and then
 * in the entries added to the statement registry.
 */
#include "core/database/models/sync_kinds/patient_vaccinations.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

// The result is in feed order, and applying it in that order keeps the last row usable as the
// cursor for the next call.
Result<std::vector<PatientVaccination>> ListPatientVaccinationsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PatientVaccination>(db, kListPatientVaccinationsChangedSince, params);
}

Result<PatientVaccination> GetPatientVaccinationForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PatientVaccination>(db, kGetPatientVaccinationForSync, uuid);
}

// An older incoming copy, or an equally old one with the flag at 0, ends in the no-rows error and
// leaves the table unchanged.
Result<PatientVaccination> ApplySyncedPatientVaccination(
    Dbtx& db, const ApplySyncedPatientVaccinationParams& params) {
  return QueryOne<PatientVaccination>(db, kApplySyncedPatientVaccination, params);
}

// The feed is the one entry marked kMany; the other two match on uuid and yield at most one row.
void AppendSyncPatientVaccinationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PatientVaccination, ChangedSinceParams>(
      kListPatientVaccinationsChangedSince, StatementKind::kMany));
  out.push_back(Describe<PatientVaccination, std::string>(kGetPatientVaccinationForSync,
                                                          StatementKind::kOne));
  out.push_back(Describe<PatientVaccination, ApplySyncedPatientVaccinationParams>(
      kApplySyncedPatientVaccination, StatementKind::kOne));
}

}  // namespace norvessa::models
